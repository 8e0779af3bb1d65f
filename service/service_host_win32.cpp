#include "service/service_host.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include "config/instance_claim.h"
#include "log/event_log.h"
#include "log/srv_log.h"
#include "platform/exceptions.h"
#include "platform/log_sink.h"
#include "platform/wide_text_win32.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/host_outcome.h"
#include "service/ostrel_srv.h"
#include "service/service_registration.h"

namespace {

struct THandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using TEventHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, THandleCloser>;

// How long a pending state may last before the manager hears of progress.
constexpr DWORD kWaitHintMilliseconds = 30'000;
// While a pause waits for the worker to reach its gate, progress goes out this often.
constexpr DWORD kPendingPulseMilliseconds = 1'000;

enum class TControl { Stop, Shutdown, Pause, Continue, Interrogate };

// Control events from the manager's handler (or the console's) and worker events from
// the worker thread, all handled on the control thread, which the event object wakes.
class TControlQueue {
public:
    TControlQueue() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        if (!wake_) {
            const int error = static_cast<int>(GetLastError());
            throw EMTextException("CreateEvent: " + std::system_category().message(error));
        }
    }

    void Post(TControl control) {
        {
            std::lock_guard lock(mutex_);
            controls_.push_back(control);
        }
        SetEvent(wake_.get());
    }
    void RaiseParked() { Raise(parked_); }
    void RaiseTerminated() { Raise(terminated_); }

    // Waits up to `milliseconds` for anything to arrive.
    void Wait(DWORD milliseconds) { WaitForSingleObject(wake_.get(), milliseconds); }

    bool TakeParked() { return Take(parked_); }
    bool TakeTerminated() { return Take(terminated_); }
    std::deque<TControl> TakeControls() {
        std::lock_guard lock(mutex_);
        return std::exchange(controls_, {});
    }

private:
    void Raise(bool& flag) {
        {
            std::lock_guard lock(mutex_);
            flag = true;
        }
        SetEvent(wake_.get());
    }
    bool Take(bool& flag) {
        std::lock_guard lock(mutex_);
        return std::exchange(flag, false);
    }

    TEventHandle wake_;
    std::mutex mutex_;
    std::deque<TControl> controls_;
    bool parked_ = false;
    bool terminated_ = false;
};

// Tells the manager the service's state; the console run has nobody to tell.
class TStatusReporter {
public:
    virtual ~TStatusReporter() = default;
    virtual void Report(DWORD state, int exitStatus = kExitAllSent) = 0;
};

class TNoStatusReporter final : public TStatusReporter {
public:
    void Report(DWORD, int) override {}
};

class TManagerStatusReporter final : public TStatusReporter {
public:
    explicit TManagerStatusReporter(SERVICE_STATUS_HANDLE handle) : handle_(handle) {
        status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    }

    void Report(DWORD state, int exitStatus) override {
        const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                             state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
        status_.dwCheckPoint = pending && state == status_.dwCurrentState ? status_.dwCheckPoint + 1
                                                                          : (pending ? 1 : 0);
        status_.dwCurrentState = state;
        status_.dwWaitHint = pending ? kWaitHintMilliseconds : 0;
        status_.dwControlsAccepted =
            state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                    state == SERVICE_STOPPED
                ? 0
                : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
        status_.dwWin32ExitCode =
            exitStatus == kExitAllSent ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
        status_.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
        SetServiceStatus(handle_, &status_);
    }

    // Says again what was said last (the manager's interrogate control).
    void Repeat() { SetServiceStatus(handle_, &status_); }

private:
    SERVICE_STATUS_HANDLE handle_;
    SERVICE_STATUS status_{};
};

// The state the manager is told once the control thread has handled everything queued.
DWORD SteadyState(const TOstrelSrv& service) {
    switch (service.Status()) {
        case TServiceStatus::Paused:
            return service.PausePending() ? SERVICE_PAUSE_PENDING : SERVICE_PAUSED;
        case TServiceStatus::Stopped:
            return SERVICE_STOP_PENDING;
        case TServiceStatus::Created:
            return SERVICE_START_PENDING;
        case TServiceStatus::Running:
            break;
    }
    return SERVICE_RUNNING;
}

// The pending state goes out before the handler runs; the loop says where it ended.
void HandleControl(TOstrelSrv& service, TControl control, TStatusReporter& reporter) {
    switch (control) {
        case TControl::Stop: {
            reporter.Report(SERVICE_STOP_PENDING);
            bool stopped = false;
            service.ServiceStop(stopped);
            break;
        }
        case TControl::Shutdown:
            reporter.Report(SERVICE_STOP_PENDING);
            service.ServiceShutdown();
            break;
        case TControl::Pause:
            if (service.Status() == TServiceStatus::Running) {
                reporter.Report(SERVICE_PAUSE_PENDING);
                bool paused = false;
                service.ServicePause(paused);
            }
            break;
        case TControl::Continue:
            if (service.Status() == TServiceStatus::Paused) {
                reporter.Report(SERVICE_CONTINUE_PENDING);
                bool continued = false;
                service.ServiceContinue(continued);
            }
            break;
        case TControl::Interrogate:
            break;
    }
}

// The run shared by the manager and the console: claims the instance, starts the
// service and handles the events until it stops or its worker ends. The service
// object is gone when it returns, so that STOPPED can be the last word.
int RunHostedService(const TCommandLineOptions& options, TControlQueue& queue,
                     TStatusReporter& reporter) {
    const bool singlePass = options.Mode == TRunMode::Once;
    TOstrelSrv service;
    ApplyInstanceName(service, options.CommandLine);
    if (const auto problem = InstanceNameProblem(service.InstanceName)) {
        std::cerr << *problem << '\n';
        return kExitUsage;
    }

    // One process per instance; the lock is held until the run ends.
    const TInstanceClaim claim = ClaimInstance(service.InstanceName);
    if (!claim.Lock) {
        ReportRefusal(service.InstanceName, claim.Problem);
        return claim.Busy ? kExitInstanceBusy : kExitExportFailed;
    }

    service.OnWorkerParked = [&queue] { queue.RaiseParked(); };
    service.OnWorkerTerminated = [&queue] { queue.RaiseTerminated(); };
    service.ConfigureThread = [singlePass](TTarvaServiceThread& thread) {
        thread.SetSinglePass(singlePass);
    };
    // Nothing is committed once the worker is left behind: a stop ends -once as a pass
    // that did not finish, the service as a stop.
    service.EndProcess = [singlePass, &reporter] {
        const int status = singlePass ? kExitExportFailed : kExitAllSent;
        reporter.Report(SERVICE_STOPPED, status);
        std::_Exit(status);
    };
    const std::string eventSource = ServiceNameOf(service.InstanceName);
    service.OnLogCreated = [singlePass, eventSource](TSrvLog& log) {
        log.SetStderrErrors(singlePass);
        SetEventLogSource(eventSource);
    };

    reporter.Report(SERVICE_START_PENDING);
    bool started = false;
    service.ServiceStart(started);
    if (!started) {
        std::cerr << "Nie udało się uruchomić usługi " << service.Name() << '\n';
        return kExitExportFailed;
    }
    reporter.Report(SERVICE_RUNNING);

    while (service.Status() != TServiceStatus::Stopped) {
        queue.Wait(service.PausePending() ? kPendingPulseMilliseconds : INFINITE);
        if (queue.TakeParked()) {
            service.WorkerParked();
        }
        if (queue.TakeTerminated()) {
            service.ThreadTerminated();
            break;
        }
        for (const TControl control : queue.TakeControls()) {
            if (service.Status() == TServiceStatus::Stopped) {
                break;
            }
            HandleControl(service, control, reporter);
        }
        if (service.Status() != TServiceStatus::Stopped) {
            reporter.Report(SteadyState(service));
        }
    }
    return ExitStatusOf(service, singlePass, false);
}

// What ServiceMain needs; set before the dispatcher starts, read on its threads. The
// queue outlives the dispatcher, so a late control never finds it gone.
struct TServiceContext {
    const TCommandLineOptions* Options = nullptr;
    std::wstring ServiceName;
    TControlQueue* Queue = nullptr;
    int ExitStatus = kExitAllSent;
};
TServiceContext serviceContext;

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD, void*, void* context) {
    auto& queue = *static_cast<TControlQueue*>(context);
    switch (control) {
        case SERVICE_CONTROL_STOP:
            queue.Post(TControl::Stop);
            return NO_ERROR;
        case SERVICE_CONTROL_SHUTDOWN:
            queue.Post(TControl::Shutdown);
            return NO_ERROR;
        case SERVICE_CONTROL_PAUSE:
            queue.Post(TControl::Pause);
            return NO_ERROR;
        case SERVICE_CONTROL_CONTINUE:
            queue.Post(TControl::Continue);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            queue.Post(TControl::Interrogate);
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    TServiceContext& context = serviceContext;
    TControlQueue& queue = *context.Queue;
    const SERVICE_STATUS_HANDLE handle =
        RegisterServiceCtrlHandlerExW(context.ServiceName.c_str(), ServiceControlHandler, &queue);
    if (handle == nullptr) {
        context.ExitStatus = kExitExportFailed;
        return;
    }
    TManagerStatusReporter reporter(handle);
    int status = kExitExportFailed;
    try {
        status = RunHostedService(*context.Options, queue, reporter);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
    }
    context.ExitStatus = status;
    reporter.Report(SERVICE_STOPPED, status);
}

// The console's Ctrl+C, Ctrl+Break and closing go to the control thread as a stop;
// logging off or shutting down as a shutdown.
std::atomic<TControlQueue*> consoleQueue{nullptr};

BOOL WINAPI ConsoleControlHandler(DWORD event) {
    TControlQueue* queue = consoleQueue.load();
    if (queue == nullptr) {
        return FALSE;
    }
    queue->Post(event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT ? TControl::Shutdown
                                                                           : TControl::Stop);
    return TRUE;
}

int RunInConsole(const TCommandLineOptions& options) {
    TControlQueue queue;
    TNoStatusReporter reporter;
    consoleQueue = &queue;
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
    int status = kExitExportFailed;
    try {
        status = RunHostedService(options, queue, reporter);
    } catch (...) {
        SetConsoleCtrlHandler(ConsoleControlHandler, FALSE);
        consoleQueue = nullptr;
        throw;
    }
    SetConsoleCtrlHandler(ConsoleControlHandler, FALSE);
    consoleQueue = nullptr;
    return status;
}

}  // namespace

int RunServiceApplication(const TCommandLineOptions& options) {
    if (options.Mode == TRunMode::Once) {
        return RunInConsole(options);
    }
    const std::string serviceName = ServiceNameOf(options.InstanceName);
    TControlQueue queue;
    serviceContext.Options = &options;
    serviceContext.ServiceName = Utf8ToWide(serviceName);
    serviceContext.Queue = &queue;
    SERVICE_TABLE_ENTRYW table[] = {{serviceContext.ServiceName.data(), ServiceMain},
                                    {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table)) {
        return serviceContext.ExitStatus;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        std::cerr << "Nie można połączyć się z menedżerem usług: "
                  << std::system_category().message(static_cast<int>(error)) << '\n';
        return kExitExportFailed;
    }
    // Started from a console, not by the manager: the same service until Ctrl+C.
    std::cerr << serviceName << ": praca w konsoli, Ctrl+C kończy pracę usługi.\n";
    return RunInConsole(options);
}
