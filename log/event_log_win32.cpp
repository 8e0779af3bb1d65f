#include "log/event_log.h"

#include <windows.h>

#include <mutex>

#include "event_messages.h"
#include "platform/log_sink.h"
#include "platform/wide_text_win32.h"

namespace {

std::mutex sourceMutex;
HANDLE sourceHandle = nullptr;

}  // namespace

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

void ReportToEventLog(int level, const std::string& text) {
    if (level > WARNING) {
        return;
    }
    std::lock_guard lock(sourceMutex);
    if (sourceHandle == nullptr) {
        return;
    }
    const std::wstring wide = Utf8ToWide(text);
    const wchar_t* strings[] = {wide.c_str()};
    ReportEventW(sourceHandle,
                 static_cast<WORD>(level == SEVERE ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE),
                 0, OSTREL_MSG_LOG_LINE, nullptr, 1, 0, strings, nullptr);
}
