/*
 * Turns a log level and an event kind into what the outside logs need: the Event Log record type
 * and ID, the journal's event name, and the first-to-last-day text of a period.
 */
#include "log/event_log.h"

namespace {

constexpr unsigned short kErrorType = 1;
constexpr unsigned short kWarningType = 2;
constexpr unsigned short kInformationType = 4;

}  // namespace

// Level is checked before kind, so a SEVERE or WARNING line gets a record even with
// TEventKind::None, under None's own ID. A line of another level gets nothing without a kind.
std::optional<TEventLogRecord> EventLogRecordOf(int level, TEventKind kind) {
    const auto id = static_cast<unsigned long>(kind);
    if (level == SEVERE) {
        return TEventLogRecord{kErrorType, id};
    }
    if (level == WARNING) {
        return TEventLogRecord{kWarningType, id};
    }
    if (kind != TEventKind::None) {
        return TEventLogRecord{kInformationType, id};
    }
    return std::nullopt;
}

const char* EventName(TEventKind kind) {
    switch (kind) {
        case TEventKind::ServiceStarted:
            return "service_started";
        case TEventKind::ServiceStopped:
            return "service_stopped";
        case TEventKind::PassFailed:
            return "pass_failed";
        case TEventKind::UploadFailed:
            return "upload_failed";
        case TEventKind::ConfigurationRefused:
            return "configuration_refused";
        case TEventKind::HostKeyChanged:
            return "host_key_changed";
        case TEventKind::BackOfficeNotAnswering:
            return "back_office_not_answering";
        case TEventKind::ReceiptsSkipped:
            return "receipts_skipped";
        case TEventKind::None:
            break;
    }
    return "";
}

std::string EventPeriod(TDateTime from, TDateTime to) {
    const TDateTime first = TdtTools::Date(from);
    // The end is exclusive, so the last day is the one before `to`, kept no earlier than the
    // first. From day D to D+3 gives D/D+2, and from == to gives D/D.
    const TDateTime last = TdtTools::Date(to) - 1 < first ? first : TdtTools::Date(to) - 1;
    return TdtTools::ToString(first, TdtTools::FormDate) + "/" +
           TdtTools::ToString(last, TdtTools::FormDate);
}
