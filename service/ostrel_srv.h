#pragma once
// The service object: its control events drive one worker thread and one log.
// All handlers run on the host's control thread.

#include <functional>
#include <memory>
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

    // Worker setup applied at start (single pass mode, test seams).
    std::function<void(TTarvaServiceThread&)> ConfigureThread;
    // Whether the worker ended with success (see TTarvaServiceThread::Succeeded).
    bool WorkerSucceeded() const;

private:
    void ResumeIfSuspended();
    void WriteLog(int level, const std::string& text);
    void Notify(const std::string& state);
    std::string StatusText(const std::string& state) const;

    std::string name_ = kComponentName;
    TServiceStatus status_ = TServiceStatus::Created;
    bool pausePending_ = false;
    bool logClosedByPause_ = false;
    bool workerSucceeded_ = false;
    std::function<void(const std::string&)> notify_;
    // Declared before Thread so that the worker is gone before its log.
    std::unique_ptr<TSrvLog> Log;
    std::unique_ptr<TTarvaServiceThread> Thread;
};

// Sets the instance name from the raw command line and renames the service.
void ApplyInstanceName(TOstrelSrv& service, const std::string& commandLine);
