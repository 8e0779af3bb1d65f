#pragma once
// The log of one pass of the worker.

#include <mutex>
#include <string>

#include "platform/log_sink.h"
#include "service/pass_state.h"

// Passes every line on to the service's log and keeps the first SEVERE line of the pass
// and the first failure among them that will not pass by itself (LastingFailureOf).
class TPassLog : public TLogSink {
public:
    explicit TPassLog(TLogSink* log) : log_(log) {}

    void Write(int level, const std::string& text) override {
        Note(level, text);
        WriteTo(log_, level, text);
    }
    void WriteEvent(int level, const std::string& text, const TLogEvent& event) override {
        Note(level, text);
        WriteTo(log_, level, text, event);
    }
    void SetLevel(int level) override {
        if (log_ != nullptr) {
            log_->SetLevel(level);
        }
    }
    bool Writes(int level) const override {
        return level == SEVERE || (log_ != nullptr && log_->Writes(level));
    }

    // Forgets the lines of the previous pass.
    void StartPass() {
        std::lock_guard lock(mutex_);
        firstSevere_.clear();
        lasting_.clear();
    }
    // Puts what the pass's lines told into `state`.
    void Fill(TPassState& state) const {
        std::lock_guard lock(mutex_);
        state.FirstSevere = firstSevere_;
        state.LastingFailure = lasting_;
    }

private:
    void Note(int level, const std::string& text) {
        if (level != SEVERE) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (firstSevere_.empty()) {
            firstSevere_ = text;
        }
        if (lasting_.empty()) {
            lasting_ = LastingFailureOf(text);
        }
    }

    TLogSink* log_;
    mutable std::mutex mutex_;
    std::string firstSevere_;
    std::string lasting_;
};
