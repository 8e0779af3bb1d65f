#pragma once
// Log levels and the writing side of a log, so that lower layers can log
// without depending on the log's files and rotation.

#include <string>

enum TLogLevel : int { SEVERE = 0, WARNING = 1, INFO = 2, FINE = 3, FINEST = 4 };

class TLogSink {
public:
    virtual ~TLogSink() = default;
    virtual void Write(int level, const std::string& text) = 0;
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
