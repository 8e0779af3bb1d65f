#pragma once
// Log levels and the writing side of a log, so that lower layers can log
// without depending on the log's files and rotation.

#include <string>
#include <utility>

enum TLogLevel : int { SEVERE = 0, WARNING = 1, INFO = 2, FINE = 3, FINEST = 4 };

// What a line tells those who watch many services from outside: the kind picks the
// Windows event ID and the journal's OSTREL_EVENT field (log/event_log.h). The numbers
// are the event IDs and never change.
enum class TEventKind : int {
    None = 1,  // any other line
    ServiceStarted = 2,
    ServiceStopped = 3,
    PassFailed = 4,
    UploadFailed = 5,
    ConfigurationRefused = 6,
    HostKeyChanged = 7,
    BackOfficeNotAnswering = 8,
    ReceiptsSkipped = 9,
};

// The event a line reports; Period names the export period meant ("2026-03-01/2026-03-07",
// first and last day), empty when none is.
struct TLogEvent {
    TLogEvent() = default;
    // Written at the call sites as {TEventKind::PassFailed} or {kind, period}.
    TLogEvent(TEventKind kind, std::string period = {})  // NOLINT: implicit on purpose
        : Kind(kind), Period(std::move(period)) {}

    TEventKind Kind = TEventKind::None;
    std::string Period;
};

class TLogSink {
public:
    virtual ~TLogSink() = default;
    virtual void Write(int level, const std::string& text) = 0;
    // Writes a line that reports an event; a log that keeps no events writes the line.
    virtual void WriteEvent(int level, const std::string& text, const TLogEvent& /*event*/) {
        Write(level, text);
    }
    virtual void SetLevel(int level) = 0;
    // Whether a line of that level would be written (callers may skip building it).
    virtual bool Writes(int /*level*/) const { return true; }
};

// The forwarding call every component uses: does nothing without a log.
inline void WriteTo(TLogSink* log, int level, const std::string& text) {
    if (log != nullptr) {
        log->Write(level, text);
    }
}

// The same for a line that reports an event.
inline void WriteTo(TLogSink* log, int level, const std::string& text, const TLogEvent& event) {
    if (log != nullptr) {
        log->WriteEvent(level, text, event);
    }
}
