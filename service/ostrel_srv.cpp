/*
 * Drives one worker thread and one log from the service's control events. Start creates both,
 * wires the worker's callbacks to the host hooks and to status notices, and resumes the worker.
 * Pause marks the worker suspended, and it completes only once the worker is parked, at which
 * point WorkerParked closes the log. Continue, stop and shutdown first reopen a log that a pause
 * closed and resume the worker. Stop and shutdown end the worker through EndWorker and copy its
 * result, so the accessors still answer after the thread is destroyed. The last pass's text is
 * shared with the worker under statusMutex_.
 */
#include "service/ostrel_srv.h"

#include <chrono>
#include <thread>

#include "database/database.h"
#include "log/srv_log.h"
#include "platform/date_time.h"
#include "platform/log_sink.h"
#include "service/command_line.h"
#include "service/pass_state.h"
#include "service/service_log.h"

namespace {

void WaitOneSecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

}  // namespace

TOstrelSrv::TOstrelSrv(std::function<void(const std::string&)> notify)
    : notify_(std::move(notify)) {}

TOstrelSrv::~TOstrelSrv() = default;

void TOstrelSrv::ServiceStart(bool& started) {
    // A fresh thread and log are made on every start, replacing any left from before.
    Thread = std::make_unique<TTarvaServiceThread>();
    Log = std::make_unique<TSrvLog>();
    // The hook runs before the log is opened, so a setting such as the stderr mirror applies from
    // the log's first line.
    if (OnLogCreated) {
        OnLogCreated(*Log);
    }
    OpenServiceLog(*Log, InstanceName, ConfiguredLogLimits(InstanceName));
    try {
        WriteLog(INFO, "----------------------------------------------------------------");
        WriteLog(INFO, "Rozpoczęto pracę usługi", {TEventKind::ServiceStarted});
        // OnTerminate and OnParked only forward to the host hooks, which pass these events on to
        // the control thread.
        Thread->OnTerminate = [this] {
            if (OnWorkerTerminated) {
                OnWorkerTerminated();
            }
        };
        Thread->OnParked = [this] {
            if (OnWorkerParked) {
                OnWorkerParked();
            }
        };
        Thread->OnActivity = [this](const std::string& activity) {
            Notify("STATUS=" + StatusText(activity));
        };
        // The text is stored under statusMutex_ because StatusText reads it from the control
        // thread.
        Thread->OnPassFinished = [this](const TPassOutcome& pass) {
            {
                std::lock_guard lock(statusMutex_);
                lastPassText_ = PassResultText(pass);
            }
        };
        if (ConfigureThread) {
            ConfigureThread(*Thread);
        }
        Thread->Init(Log.get(), InstanceName);
        status_ = TServiceStatus::Running;
        // Ready before the worker runs, so its first activity is not overwritten.
        Notify("READY=1\nSTATUS=" + StatusText("praca"));
        Thread->Resume();
        started = true;
    } catch (...) {
        started = false;  // the host reports the start that failed
    }
}

void TOstrelSrv::ServicePause(bool& paused) {
    WriteLog(FINEST, "---=== PAUSE ===---");
    Thread->SetSuspended(true);
    pausePending_ = true;
    status_ = TServiceStatus::Paused;
    Notify("STATUS=" + StatusText("wstrzymywanie"));
    // The worker stops at its next waiting point; the rest follows when it is there.
    if (Thread->Parked() || Thread->Finished()) {
        // A worker that already waits or has already ended sends no park event, so the pause is
        // completed here.
        WorkerParked();
    }
    paused = true;
}

void TOstrelSrv::WorkerParked() {
    // The event is ignored unless a pause is still pending and the worker is still suspended. A
    // late park event that arrives after continue or stop therefore does nothing.
    if (!pausePending_ || Thread == nullptr || !Thread->Suspended()) {
        return;
    }
    pausePending_ = false;
    WriteLog(FINEST, "Wstrzymanie działania usługi.");
    // The flag records that this close came from the pause, so that ResumeIfSuspended reopens the
    // log.
    Log->Close();
    logClosedByPause_ = true;
    Notify("STATUS=" + StatusText("wstrzymana"));
}

void TOstrelSrv::ServiceContinue(bool& continued) {
    // The worker is resumed first so that the lines below go into a log that has been reopened.
    ResumeIfSuspended();
    WriteLog(FINEST, "---=== CONTINUE ===---");
    WriteLog(FINEST, "Wznowienie działania usługi.");
    Thread->SetSuspended(false);
    status_ = TServiceStatus::Running;
    Notify("STATUS=" + StatusText("praca"));
    continued = true;
}

void TOstrelSrv::ResumeIfSuspended() {
    if (Thread == nullptr || !Thread->Suspended()) {
        return;
    }
    if (logClosedByPause_) {
        OpenServiceLog(*Log, InstanceName, ConfiguredLogLimits(InstanceName));
        logClosedByPause_ = false;
        WaitOneSecond();
    }
    pausePending_ = false;
    Thread->Resume();
}

void TOstrelSrv::ServiceStop(bool& stopped) {
    Notify("STOPPING=1\nSTATUS=" + StatusText("zatrzymywanie"));
    // A paused worker is resumed first so that it can act on the termination request that
    // EndWorker gives.
    ResumeIfSuspended();
    EndWorker(INFO);
    WriteLog(INFO, "Zakończono działanie usługi", {TEventKind::ServiceStopped});
    // The result is copied before Thread.reset, so WorkerResult and the related accessors still
    // answer afterwards.
    KeepWorkerResult();
    Thread.reset();
    try {
        Log->Close();
    } catch (...) {
        // The log itself failed: nothing is left to report it to.
    }
    Log.reset();
    status_ = TServiceStatus::Stopped;
    stopped = true;
}

void TOstrelSrv::ServiceShutdown() {
    Notify("STOPPING=1\nSTATUS=" + StatusText("zamykanie systemu"));
    ResumeIfSuspended();
    WriteLog(FINEST, "---=== SHUTDOWN ===---");
    EndWorker(FINEST);
    WriteLog(FINEST, "Zakończono działanie usługi", {TEventKind::ServiceStopped});
    KeepWorkerResult();
    Log->Close();
    Thread.reset();
    try {
        Log->Close();
    } catch (...) {
        // The log itself failed: nothing is left to report it to.
    }
    Log.reset();
    status_ = TServiceStatus::Stopped;
}

void TOstrelSrv::EndWorker(int level) {
    // Terminate only asks the worker to end. CancelDatabaseWaits breaks any back-office wait the
    // worker is blocked in, so that it can see the request.
    Thread->Terminate();
    CancelDatabaseWaits();
    WriteLog(level, "Czekam na zamknięcie wątku głównego");
    // Without EndProcess the wait has no limit. With it, the worker gets kStopWait (1500 ms)
    // before the process is ended.
    if (!EndProcess) {
        Thread->WaitFor();
        return;
    }
    if (Thread->WaitFor(kStopWait)) {
        return;
    }
    const std::string awaited = DatabaseWaitText();
    WriteLog(WARNING, "Wątek główny nie zakończył pracy w ciągu " +
                          std::to_string(kStopWait.count()) + " ms" +
                          (awaited.empty() ? "" : " (czeka na: " + awaited + ")") +
                          "; kończę proces bez zapisu do bazy.");
    try {
        // The log is only flushed, because EndProcess follows and this is the last point at which
        // the warning can reach the file.
        Log->Flush();
    } catch (...) {
        // The log itself failed: nothing is left to report it to.
    }
    EndProcess();
}

bool TOstrelSrv::WorkerLooksAlive() const {
    // When there is no thread, before start or after stop, the worker counts as alive.
    return Thread == nullptr || Thread->LooksAlive();
}

void TOstrelSrv::ThreadTerminated() {
    // After ServiceStop or ServiceShutdown the status is already Stopped and nothing more is
    // reported. Otherwise the worker ended on its own, and the notice carries the not-configured
    // text when there is one.
    if (status_ == TServiceStatus::Stopped) {
        return;
    }
    status_ = TServiceStatus::Stopped;
    const std::string notConfigured = WorkerNotConfiguredText();
    Notify("STOPPING=1\nSTATUS=" +
           (notConfigured.empty() ? StatusText("zakończona") : name_ + ": " + notConfigured));
}

void TOstrelSrv::KeepWorkerResult() {
    workerResult_ = Thread->Result();
    workerLastPass_ = Thread->LastPass();
    workerNotConfiguredText_ = Thread->NotConfiguredText();
}

TWorkerResult TOstrelSrv::WorkerResult() const {
    // While the thread exists the value comes live from it; after it is gone, from the copy that
    // KeepWorkerResult made.
    return Thread != nullptr ? Thread->Result() : workerResult_;
}

TPassOutcome TOstrelSrv::WorkerLastPass() const {
    return Thread != nullptr ? Thread->LastPass() : workerLastPass_;
}

std::string TOstrelSrv::WorkerNotConfiguredText() const {
    return Thread != nullptr ? Thread->NotConfiguredText() : workerNotConfiguredText_;
}

void TOstrelSrv::WriteLog(int level, const std::string& text, const TLogEvent& event) {
    if (Log != nullptr) {
        Log->WriteEvent(level, text, event);
    }
}

void TOstrelSrv::Notify(const std::string& state) {
    if (notify_) {
        notify_(state);
    }
}

std::string TOstrelSrv::StatusText(const std::string& state) const {
    std::lock_guard lock(statusMutex_);
    // With name OstrelSrvA, state praca and a last pass on record, the result is "OstrelSrvA:
    // praca (ostatni przebieg: …)". Before any pass, the parenthesis is left out.
    return name_ + ": " + state +
           (lastPassText_.empty() ? "" : " (ostatni przebieg: " + lastPassText_ + ")");
}

void ApplyInstanceName(TOstrelSrv& service, const std::string& commandLine) {
    service.InstanceName = ExtractInstanceName(commandLine);
    // An empty instance name leaves the name unchanged. Otherwise the name is appended to the
    // current Name(), so instance X turns OstrelSrv into OstrelSrvX.
    if (!service.InstanceName.empty()) {
        service.SetName(service.Name() + service.InstanceName);
    }
}
