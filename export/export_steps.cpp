/*
 * Keeps one process-wide step hook behind a mutex and calls it at each named boundary. The hook is
 * copied under the lock and called after the lock is released, so a hook may replace itself
 * without a deadlock. Builds with OSTREL_TEST_HOOKS can also end the process at a chosen step and
 * take the Konfig commit wait from the environment.
 */
#include "export/export_steps.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "backoffice/konfig_date.h"

namespace {

std::mutex hookLock;
TExportStepHook hook;

#ifdef OSTREL_TEST_HOOKS
// OSTREL_TEST_STOP_AT as step and count; an empty step when it is not set.
struct TStopAt {
    std::string Step;
    long Count = 1;
    long Reached = 0;
};

TStopAt& StopAt() {
    static TStopAt stopAt = [] {
        TStopAt value;
        const char* text = std::getenv("OSTREL_TEST_STOP_AT");
        if (text == nullptr) {
            return value;
        }
        value.Step = text;
        // OSTREL_TEST_STOP_AT=pending:3 gives Step "pending" and Count 3; with no colon, Count
        // stays 1.
        if (const auto colon = value.Step.find(':'); colon != std::string::npos) {
            value.Count = std::strtol(value.Step.c_str() + colon + 1, nullptr, 10);
            value.Step.resize(colon);
        }
        return value;
    }();
    return stopAt;
}
#endif

}  // namespace

void SetExportStepHookForTesting(TExportStepHook newHook) {
    std::lock_guard guard(hookLock);
    hook = std::move(newHook);
}

void ExportStepReached(std::string_view step) {
    TExportStepHook current;
    {
        std::lock_guard guard(hookLock);
        current = hook;
#ifdef OSTREL_TEST_HOOKS
        TStopAt& stopAt = StopAt();
        // Reached is only counted under the lock, so concurrent callers still end the process on
        // exactly the N-th arrival at the step.
        if (!stopAt.Step.empty() && stopAt.Step == step && ++stopAt.Reached == stopAt.Count) {
            std::_Exit(kStoppedAtStepExitCode);
        }
#endif
    }
    if (current) {
        current(step);
    }
}

std::chrono::milliseconds KonfigCommitWaitOfProcess() {
#ifdef OSTREL_TEST_HOOKS
    if (const char* text = std::getenv("OSTREL_TEST_KONFIG_WAIT_MS")) {
        return std::chrono::milliseconds(std::strtol(text, nullptr, 10));
    }
#endif
    return kKonfigCommitWait;
}
