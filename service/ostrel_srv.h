#pragma once
// The service object: its control events drive one worker thread and one log.
// All handlers run on the host's control thread.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "service/srv_thread.h"

class TSrvLog;

enum class TServiceStatus { Created, Running, Paused, Stopped };

class TOstrelSrv {
public:
    static constexpr const char* kComponentName = "OstrelSrv";
    static constexpr const char* kDisplayName = "Usługa Brovik";

    // `notify` receives the sd_notify texts; the host hands in the real one.
    explicit TOstrelSrv(std::function<void(const std::string&)> notify = {});
    ~TOstrelSrv();
    TOstrelSrv(const TOstrelSrv&) = delete;
    TOstrelSrv& operator=(const TOstrelSrv&) = delete;

    std::string InstanceName;

    // The service name: "OstrelSrv" followed by the instance name once applied.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    std::string DisplayName() const { return kDisplayName; }
    TServiceStatus Status() const { return status_; }
    // A pause was asked for and the worker has not reached its gate yet.
    bool PausePending() const { return pausePending_; }

    void ServiceStart(bool& started);
    void ServicePause(bool& paused);
    void ServiceContinue(bool& continued);
    void ServiceStop(bool& stopped);
    void ServiceShutdown();

    // Worker events, passed to the control thread by the host: the worker has
    // reached its pause gate, the worker's main routine has returned.
    std::function<void()> OnWorkerParked;
    std::function<void()> OnWorkerTerminated;
    // Completes a pause once the worker waits at its gate.
    void WorkerParked();
    // The termination handler: the worker has ended, whatever the reason.
    void ThreadTerminated();

    // Ends the process at once without the worker, for a worker that has not ended within
    // kStopWait of a stop: it waits on something that did not heed the stop (a driver
    // that cannot cancel, a server that does not confirm the cancel). Nothing is
    // committed then: what the worker had begun is rolled back by the database and
    // settled by the next run. Unset: the stop waits for the worker without a limit.
    std::function<void()> EndProcess;
    static constexpr std::chrono::milliseconds kStopWait{1500};
    // For the watchdog: whether the worker shows signs of life (TTarvaServiceThread).
    bool WorkerLooksAlive() const;

    // Worker setup applied at start (single pass mode, test seams).
    std::function<void(TTarvaServiceThread&)> ConfigureThread;
    // Log setup applied when the log is created at start (stderr mirror).
    std::function<void(TSrvLog&)> OnLogCreated;
    // How the worker ended, and its last pass (kept after the thread is gone).
    TWorkerResult WorkerResult() const;
    TPassOutcome WorkerLastPass() const;
    std::string WorkerNotConfiguredText() const;

private:
    void ResumeIfSuspended();
    // Asks the worker to end, cancels its waits on the back office and waits for it; ends
    // the process through EndProcess when the worker does not end in time.
    void EndWorker(int level);
    void WriteLog(int level, const std::string& text, const TLogEvent& event = {});
    void Notify(const std::string& state);
    // The service name, what it does, and the last pass's result once there is one.
    std::string StatusText(const std::string& state) const;
    void KeepWorkerResult();

    std::string name_ = kComponentName;
    TServiceStatus status_ = TServiceStatus::Created;
    bool pausePending_ = false;
    bool logClosedByPause_ = false;
    TWorkerResult workerResult_ = TWorkerResult::Running;
    TPassOutcome workerLastPass_;
    std::string workerNotConfiguredText_;
    // The last pass's result for the status text; the worker sets it.
    mutable std::mutex statusMutex_;
    std::string lastPassText_;
    std::function<void(const std::string&)> notify_;
    // Declared before Thread so that the worker is gone before its log.
    std::unique_ptr<TSrvLog> Log;
    std::unique_ptr<TTarvaServiceThread> Thread;
};

// Sets the instance name from the raw command line and renames the service.
void ApplyInstanceName(TOstrelSrv& service, const std::string& commandLine);
