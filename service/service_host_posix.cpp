/*
 * Runs the service on Linux from one control thread that waits with poll on a signalfd for the
 * four control signals and on an eventfd through which the worker thread reports that it parked or
 * terminated. The signals are blocked first so that they reach only the signalfd. The callbacks
 * set on TOstrelSrv before ServiceStart route worker events into TWorkerEvents. Each loop turn
 * lets TWatchdog ping the manager, then handles worker events before signals, until the service is
 * stopped or its worker has ended.
 */
#include "service/service_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "config/instance_claim.h"
#include "log/srv_log.h"
#include "platform/exceptions.h"
#include "platform/log_sink.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/host_outcome.h"
#include "service/ostrel_srv.h"
#include "service/systemd.h"

namespace {

class TFileDescriptor {
public:
    // A negative fd means the creating call failed; errno is read at once, before another call can
    // overwrite it, and thrown as text.
    explicit TFileDescriptor(int fd) : fd_(fd) {
        if (fd_ < 0) {
            const int error = errno;
            throw EMTextException(std::generic_category().message(error));
        }
    }
    // Copying is deleted below, so each descriptor has one owner and is closed exactly once.
    ~TFileDescriptor() { close(fd_); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// One set serves both the blocking and the signalfd, so the two always cover the same signals.
sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

// Worker events raised on the worker thread, handled on the control thread.
struct TWorkerEvents {
    // Nonblocking counter that serves only to wake poll; what happened is carried by the two
    // flags.
    TFileDescriptor wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::atomic<bool> parked{false};
    std::atomic<bool> terminated{false};

    // The flag is set before the write, so when poll wakes the control thread the flag it checks
    // is already true.
    void Raise(std::atomic<bool>& flag) {
        flag = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake.get(), &one, sizeof one);
    }
    // One read resets the counter to zero however many Raise calls came before; with EFD_NONBLOCK
    // a read on an empty counter returns at once instead of blocking the loop.
    void Drain() {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(wake.get(), &count, sizeof count);
    }
};

// A SIGTERM while the system goes down becomes a shutdown; any other SIGTERM and every SIGINT
// become a stop. SIGUSR1 pauses only a Running service and SIGUSR2 continues only a Paused one, so
// a signal in the wrong state is ignored.
void HandleSignal(TOstrelSrv& service, int signal) {
    switch (signal) {
        case SIGTERM:
        case SIGINT:
            if (signal == SIGTERM && SystemIsGoingDown()) {
                service.ServiceShutdown();
            } else {
                bool stopped = false;
                service.ServiceStop(stopped);
            }
            break;
        case SIGUSR1:
            if (service.Status() == TServiceStatus::Running) {
                bool paused = false;
                service.ServicePause(paused);
            }
            break;
        case SIGUSR2:
            if (service.Status() == TServiceStatus::Paused) {
                bool continued = false;
                service.ServiceContinue(continued);
            }
            break;
        default:
            break;
    }
}

// Sends "WATCHDOG=1" at half the manager's interval while the worker shows signs of life;
// a worker stuck where no limit covers it goes without, and the manager restarts it.
class TWatchdog {
public:
    explicit TWatchdog(const TOstrelSrv& service)
        : service_(service), interval_(WatchdogInterval()) {}

    // Milliseconds to the next ping for poll; -1 without a watchdog.
    int PollTimeout() const {
        if (!interval_) {
            return -1;
        }
        // An interval of 30 s gives 15000 ms; the floor of 1 keeps a sub-millisecond half interval
        // from becoming 0, which would make poll return at once.
        return static_cast<int>(std::max<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*interval_ / 2).count(), 1));
    }

    // lastPing_ starts at the clock's epoch, so the first Tick with a watchdog pings. When the
    // worker does not look alive, lastPing_ is left alone and every later Tick checks again.
    void Tick() {
        const auto now = std::chrono::steady_clock::now();
        if (!interval_ || now - lastPing_ < *interval_ / 2 || !service_.WorkerLooksAlive()) {
            return;
        }
        NotifyServiceManager("WATCHDOG=1");
        lastPing_ = now;
    }

private:
    const TOstrelSrv& service_;
    std::optional<std::chrono::microseconds> interval_;
    std::chrono::steady_clock::time_point lastPing_{};
};

// Blocks the control signals for the calling thread and every thread it starts
// afterwards, so that only the signalfd sees them.
void BlockControlSignals() {
    const sigset_t set = ControlSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

int RunServiceApplication(const TCommandLineOptions& options) {
    const bool singlePass = options.Mode == TRunMode::Once;
    // This must come before any thread starts, including the worker ServiceStart creates, since
    // threads inherit the mask; otherwise a signal could reach a thread with the default action,
    // which for SIGTERM ends the process.
    BlockControlSignals();
    prctl(PR_SET_NAME, kServiceApplicationTitle);

    TOstrelSrv service(NotifyServiceManager);
    ApplyInstanceName(service, options.CommandLine);
    // Static so that the text outlives this call: openlog may keep the pointer instead of copying
    // the string.
    static std::string syslogIdentifier;
    syslogIdentifier = service.Name();
    openlog(syslogIdentifier.c_str(), LOG_PID, LOG_DAEMON);
    // A bad name is reported on stderr, in syslog and in the manager's status line, before any
    // instance is claimed.
    if (const auto problem = InstanceNameProblem(service.InstanceName)) {
        std::cerr << *problem << '\n';
        syslog(LOG_ERR, "%s", problem->c_str());
        NotifyServiceManager("STATUS=" + *problem);
        return kExitUsage;
    }

    // One process per instance; the lock is held until the process ends.
    const TInstanceClaim claim = ClaimInstance(service.InstanceName);
    if (!claim.Lock) {
        ReportRefusal(service.InstanceName, claim.Problem);
        return claim.Busy ? kExitInstanceBusy : kExitExportFailed;
    }
    const bool journal = StderrIsJournal();

    const sigset_t signals = ControlSignals();
    // The signals are already blocked, so pending ones wait here to be read instead of being
    // delivered.
    TFileDescriptor signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
    TWorkerEvents events;
    // These run on the worker thread and only raise a flag; WorkerParked and ThreadTerminated are
    // called later from the loop on the control thread.
    service.OnWorkerParked = [&events] { events.Raise(events.parked); };
    service.OnWorkerTerminated = [&events] { events.Raise(events.terminated); };
    service.ConfigureThread = [singlePass](TTarvaServiceThread& thread) {
        thread.SetSinglePass(singlePass);
    };
    const TJournalIdentity identity{service.Name(), service.InstanceName};
    service.OnLogCreated = [journal, singlePass, identity](TSrvLog& log) {
        log.SetStderrJournal(journal);
        log.SetJournalIdentity(identity);
        log.SetStderrErrors(singlePass && !journal);
    };
    // Nothing is committed once the worker is left behind: a stop ends -once as a pass
    // that did not finish, the service as a stop.
    service.EndProcess = [singlePass] {
        // _Exit skips destructors and atexit handlers: a -once run ends with the export-failed
        // status, the service with the all-sent one.
        std::_Exit(singlePass ? kExitExportFailed : kExitAllSent);
    };
    TWatchdog watchdog(service);

    bool started = false;
    service.ServiceStart(started);
    if (!started) {
        syslog(LOG_ERR, "Nie udało się uruchomić usługi %s", service.Name().c_str());
        return 1;
    }

    while (service.Status() != TServiceStatus::Stopped) {
        watchdog.Tick();
        // Rebuilt each turn because poll writes into revents.
        pollfd fds[2] = {{signalFd.get(), POLLIN, 0}, {events.wake.get(), POLLIN, 0}};
        // Without a watchdog the timeout is -1 and poll waits with no limit; EINTR just starts a
        // new turn.
        if (poll(fds, 2, watchdog.PollTimeout()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw EMTextException("poll: " + std::generic_category().message(error));
        }
        if (fds[1].revents & POLLIN) {
            events.Drain();
            // Parked is handled before terminated, so a parking raised just before the worker
            // ended still reaches the service; terminated leaves the loop without reading a
            // pending signal.
            if (events.parked.exchange(false)) {
                service.WorkerParked();
            }
            if (events.terminated.exchange(false)) {
                service.ThreadTerminated();
                break;
            }
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            // A short read is dropped and no signal is handled.
            if (read(signalFd.get(), &info, sizeof info) == sizeof info) {
                HandleSignal(service, static_cast<int>(info.ssi_signo));
            }
        }
    }
    return ExitStatusOf(service, singlePass, journal);
}
