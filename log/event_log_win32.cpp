/*
 * Keeps one registered Event Log source behind a mutex: SetEventLogSource swaps it, and
 * ReportToEventLog writes each line that EventLogRecordOf gives a record for, with the text as its
 * one insertion string. The kind's numeric value is passed as the event ID unchanged. The static
 * asserts therefore stop the build if a message ID and its kind drift apart, or if the type
 * constants do.
 */
#include "log/event_log.h"

#include <windows.h>

#include <mutex>

#include "event_messages.h"
#include "platform/wide_text_win32.h"

// The message table and the kinds number the events alike.
static_assert(OSTREL_MSG_LOG_LINE == static_cast<DWORD>(TEventKind::None));
static_assert(OSTREL_MSG_SERVICE_STARTED == static_cast<DWORD>(TEventKind::ServiceStarted));
static_assert(OSTREL_MSG_SERVICE_STOPPED == static_cast<DWORD>(TEventKind::ServiceStopped));
static_assert(OSTREL_MSG_PASS_FAILED == static_cast<DWORD>(TEventKind::PassFailed));
static_assert(OSTREL_MSG_UPLOAD_FAILED == static_cast<DWORD>(TEventKind::UploadFailed));
static_assert(OSTREL_MSG_CONFIGURATION_REFUSED ==
              static_cast<DWORD>(TEventKind::ConfigurationRefused));
static_assert(OSTREL_MSG_HOST_KEY_CHANGED == static_cast<DWORD>(TEventKind::HostKeyChanged));
static_assert(OSTREL_MSG_BACK_OFFICE_NOT_ANSWERING ==
              static_cast<DWORD>(TEventKind::BackOfficeNotAnswering));
static_assert(OSTREL_MSG_RECEIPTS_SKIPPED == static_cast<DWORD>(TEventKind::ReceiptsSkipped));
static_assert(EVENTLOG_ERROR_TYPE == 1 && EVENTLOG_WARNING_TYPE == 2 &&
              EVENTLOG_INFORMATION_TYPE == 4);

namespace {

std::mutex sourceMutex;
HANDLE sourceHandle = nullptr;

}  // namespace

// The old handle is always deregistered first. An empty source, or a RegisterEventSourceW that
// returns null, leaves no handle, and reports are then dropped.
void SetEventLogSource(const std::string& source) {
    std::lock_guard lock(sourceMutex);
    if (sourceHandle != nullptr) {
        DeregisterEventSource(sourceHandle);
        sourceHandle = nullptr;
    }
    if (!source.empty()) {
        sourceHandle = RegisterEventSourceW(nullptr, Utf8ToWide(source).c_str());
    }
}

// The record is decided before the lock is taken, so lines that report nothing never wait on it.
void ReportToEventLog(int level, const std::string& text, const TLogEvent& event) {
    const auto record = EventLogRecordOf(level, event.Kind);
    if (!record) {
        return;
    }
    std::lock_guard lock(sourceMutex);
    if (sourceHandle == nullptr) {
        return;
    }
    const std::wstring wide = Utf8ToWide(text);
    const wchar_t* strings[] = {wide.c_str()};
    ReportEventW(sourceHandle, record->Type, 0, record->Id, nullptr, 1, 0, strings, nullptr);
}
