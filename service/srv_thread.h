#pragma once
// The worker thread of the service: reads the instance configuration once,
// connects the data exchange module and runs one export pass after another.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TSrvConfig;
class TSrvLog;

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
    bool Finished() const { return finished_.load(); }

    // Run on the worker thread: after the main routine returned, and each time it
    // starts waiting at the gate. The owner passes them on to its control thread.
    std::function<void()> OnTerminate;
    std::function<void()> OnParked;

    // One pass instead of the endless loop: no start delay, one connection
    // attempt, one export pass with sendPending true.
    void SetSinglePass(bool singlePass) { singlePass_ = singlePass; }
    // Whether the worker ended with a successful pass (single pass) or without
    // an error that ended it early (loop).
    bool Succeeded() const { return succeeded_.load(); }

    // The value of the stop query handed down to the export engine: waits at the
    // gate while suspended, then answers whether the worker must end.
    bool StopRequested();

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
    // From the start delay to the end of the export loop; the pass result.
    bool ConnectAndExport(TSrvConfig& config);
    void WriteLog(int level, const std::string& text);
    // Keeps the outcome for -status; a failure to write it is only logged.
    void RecordPass(const TSrvConfig& config, bool succeeded, const std::string& text);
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
    std::atomic<bool> succeeded_{false};

    bool singlePass_ = false;
    std::chrono::milliseconds step_{1000};
    int retryInterval_ = 60;
    int firstPassCounter_ = 0;
    std::function<void(int, bool)> beforePass_;
};
