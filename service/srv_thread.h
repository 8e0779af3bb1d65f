#pragma once
// The worker thread of the service: reads the instance configuration once,
// connects the data exchange module and runs one export pass after another.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "export/eksporter.h"
#include "platform/log_sink.h"
#include "service/pass_state.h"

class TDmTarvaWymianaDanych;
class TPassLog;
class TSrvConfig;
class TSrvLog;

// How the worker ended.
enum class TWorkerResult {
    Running,
    // Asked to terminate (loop), or the single pass ended: see LastPass().
    Ended,
    NotConfigured,
    // An error outside the guarded export pass ended it.
    Crashed,
};

class TTarvaServiceThread {
public:
    // Created suspended: nothing runs before the first Resume.
    TTarvaServiceThread();
    // Asks the worker to end and waits for it; never throws.
    ~TTarvaServiceThread();
    TTarvaServiceThread(const TTarvaServiceThread&) = delete;
    TTarvaServiceThread& operator=(const TTarvaServiceThread&) = delete;

    bool Init(TSrvLog* log, const std::string& instanceName);

    // Starts the thread the first time, afterwards the same as SetSuspended(false).
    void Resume();
    // Suspending closes a gate that the worker passes at its waiting points (the
    // one-second sleeps and the stop queries); it holds nothing while it waits there.
    void SetSuspended(bool suspended);
    bool Suspended() const;
    // True while the worker waits at the gate.
    bool Parked() const;

    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // Waits until the main routine has returned.
    void WaitFor();
    // The same for at most `limit`; true when it has returned.
    bool WaitFor(std::chrono::milliseconds limit);
    bool Finished() const { return finished_.load(); }

    // Run on the worker thread: after the main routine returned, and each time it
    // starts waiting at the gate. The owner passes them on to its control thread.
    std::function<void()> OnTerminate;
    std::function<void()> OnParked;

    // One pass instead of the endless loop: no start delay, one connection
    // attempt, one export pass with sendPending true.
    void SetSinglePass(bool singlePass) { singlePass_ = singlePass; }
    TWorkerResult Result() const { return result_.load(); }
    // The outcome of the last export pass; not Exported when none ran. Read it
    // after the worker ended, or through OnPassFinished.
    TPassOutcome LastPass() const;
    // Why the instance is not configured, for stderr; empty otherwise.
    std::string NotConfiguredText() const;

    // Run on the worker thread: what the worker is doing now (a short Polish text)
    // and the outcome of each finished pass.
    std::function<void(const std::string&)> OnActivity;
    std::function<void(const TPassOutcome&)> OnPassFinished;

    // The value of the stop query handed down to the export engine: waits at the
    // gate while suspended, then answers whether the worker must end.
    bool StopRequested();

    // For the watchdog: whether the worker shows signs of life now. It does while it
    // has ended, waits at the gate, waits on the back office within the limits (the
    // deadline of those waits, database.h), or asked its stop query within kQuietLimit.
    bool LooksAlive() const;
    static bool LooksAlive(std::chrono::steady_clock::time_point now,
                           std::chrono::steady_clock::time_point lastSign, bool resting,
                           std::optional<std::chrono::steady_clock::time_point> waitDeadline);
    // The longest a working worker goes without asking its stop query outside a wait on
    // the back office (a 7-Zip run, an FTP connection, a commit that waits for a lock).
    static constexpr std::chrono::minutes kQuietLimit{15};

    // Seams for tests; 1 s and 60 s outside them.
    void SetStepForTesting(std::chrono::milliseconds step) { step_ = step; }
    void SetRetryIntervalForTesting(int seconds) { retryInterval_ = seconds; }
    void SetFirstPassCounterForTesting(int counter) { firstPassCounter_ = counter; }
    // Called before every export pass with the pass counter and sendPending.
    void SetBeforePassForTesting(std::function<void(int, bool)> hook) {
        beforePass_ = std::move(hook);
    }

    // The sendPending flag of a pass and the counter of the next pass.
    static bool SendPendingForPass(int passCounter) { return passCounter % 2 == 0; }
    static int NextPassCounter(int passCounter) {
        return passCounter >= 6000 ? 0 : passCounter + 1;
    }

private:
    void Run() noexcept;
    void Execute();
    // From the start delay to the end of the export loop.
    void ConnectAndExport(TSrvConfig& config);
    // The start delay of the configuration, cut short by a stop.
    void WaitStartDelay(TSrvConfig& config);
    // `seconds` in steps, cut short by a stop.
    void WaitSeconds(int seconds);
    // Connects the exchange, again after the retry interval until a stop (a single pass
    // tries once); true when connected. Each failed attempt is recorded for -status.
    bool ConnectWithRetries(TDmTarvaWymianaDanych& exchange, TPassLog& passLog, TSrvConfig& config);
    void RecordFailedConnection(TSrvConfig& config, const TPassLog& passLog, std::time_t started);
    // One export pass with its record for -status, OnPassFinished and the log flushed.
    void RunPass(TDmTarvaWymianaDanych& exchange, TPassLog& passLog, TSrvConfig& config,
                 int passCounter);
    // The exchange's pass; a failure it raises is the pass's SEVERE line and an empty outcome.
    TPassOutcome ExportPass(TDmTarvaWymianaDanych& exchange, TPassLog& passLog, bool sendPending);
    void RecordFinishedPass(TSrvConfig& config, const TPassLog& passLog, const TPassOutcome& pass,
                            std::time_t started);
    void WriteLog(int level, const std::string& text, const TLogEvent& event = {});
    void Activity(const std::string& text);
    // Keeps the outcome for -status; a failure to write it is only logged.
    // `released`: the periods whose files the pass made sendable.
    void RecordPass(TSrvConfig& config, TPassState state,
                    const std::vector<TPassOutcome::TReleased>& released = {});
    // Seconds between passes and minutes of start delay, defaults for values that
    // would make no sense (one WARNING each).
    int PassIntervalSeconds(TSrvConfig& config);
    int StartDelayMinutes(TSrvConfig& config);
    // One waiting step: returns early when termination is asked; waits at the
    // gate when suspended.
    void SleepStep();
    void PassGate();

    TSrvLog* log_ = nullptr;
    std::string instanceName_;
    std::thread thread_;
    bool started_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool suspended_ = false;
    bool parked_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    // When the worker last asked its stop query or slept a step.
    std::atomic<std::chrono::steady_clock::rep> lastSign_{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    std::atomic<TWorkerResult> result_{TWorkerResult::Running};
    TPassOutcome lastPass_;
    std::string notConfiguredText_;

    bool singlePass_ = false;
    std::chrono::milliseconds step_{1000};
    int retryInterval_ = 60;
    int firstPassCounter_ = 0;
    std::function<void(int, bool)> beforePass_;
};
