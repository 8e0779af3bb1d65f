#pragma once
// Windows: the service's WARNING and SEVERE lines, and the lines that report an event,
// also go to the Application event log with the service's name as their source
// (registered by -install; the message table log/event_messages.mc is compiled into the
// program, one event ID for each kind of event). Elsewhere, and before a source is named,
// nothing. The journal gets its lines through log/journal.h.

#include <optional>
#include <string>

#include "platform/date_time.h"
#include "platform/log_sink.h"

// The source of the lines from now on; empty: none.
void SetEventLogSource(const std::string& source);

// One log line of `level` (platform/log_sink.h) reporting `event`; reported when
// EventLogRecordOf gives a record.
void ReportToEventLog(int level, const std::string& text, const TLogEvent& event = {});

// How a line is reported to the Event Log: the event type (1 error, 2 warning,
// 4 information, as EVENTLOG_*_TYPE) and the event ID.
struct TEventLogRecord {
    unsigned short Type = 0;
    unsigned long Id = 0;
};

// The record of a line: SEVERE lines are errors, WARNING lines warnings, a line of
// another level that reports an event is information; none for other lines.
std::optional<TEventLogRecord> EventLogRecordOf(int level, TEventKind kind);

// The name of a kind, as the journal's OSTREL_EVENT field carries it ("pass_failed");
// empty for TEventKind::None.
const char* EventName(TEventKind kind);

// The period from `from` to `to` (end exclusive) as TLogEvent::Period names it: the first
// and the last day, "YYYY-MM-DD/YYYY-MM-DD".
std::string EventPeriod(TDateTime from, TDateTime to);
