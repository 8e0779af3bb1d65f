/*
 * Runs the service's worker on its own std::thread. It reads the configuration, waits out the
 * start delay, connects with retries, then runs export passes at the configured interval until
 * stopped. The flags it shares with the controlling thread live under mutex_, and SetSuspended and
 * Terminate signal changes through changed_. The worker checks these flags in StopRequested and
 * during SleepStep, parking while suspended and leaving heartbeats in lastSign_ for LooksAlive.
 * Init must come before the first Resume, which starts the thread; later Resume calls only lift
 * suspension.
 */
#include "service/srv_thread.h"

#include <ctime>

#include "config/instance_settings.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "exchange/wymiana_danych.h"
#include "log/srv_log.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "service/configure_command.h"
#include "service/exit_status.h"
#include "service/pass_log.h"
#include "service/pass_state.h"

namespace {

// Kept as strings for use in warning texts and in config.Set.
const std::string kStartDelayKey(ConfigKey::IleMinutOczekiwaniaPrzedStartem);
const std::string kPassIntervalKey(ConfigKey::CoIleSekundWymianaDanych);
// These defaults replace stored values that are out of range.
constexpr int kDefaultStartDelayMinutes = 1;
constexpr int kDefaultPassIntervalSeconds = 300;

}  // namespace

TTarvaServiceThread::TTarvaServiceThread() = default;

// Terminate comes first so a running worker leaves its waits; without it the join would block
// until the worker ended on its own.
TTarvaServiceThread::~TTarvaServiceThread() {
    Terminate();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Only stores the log and name, which Run reads, so this must precede the first Resume; it always
// returns true.
bool TTarvaServiceThread::Init(TSrvLog* log, const std::string& instanceName) {
    log_ = log;
    instanceName_ = instanceName;
    return true;
}

// The first call starts the thread; every later call only clears suspension.
void TTarvaServiceThread::Resume() {
    if (!started_) {
        started_ = true;
        thread_ = std::thread(&TTarvaServiceThread::Run, this);
        return;
    }
    SetSuspended(false);
}

void TTarvaServiceThread::SetSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    changed_.notify_all();
}

bool TTarvaServiceThread::Suspended() const {
    std::lock_guard lock(mutex_);
    // A worker that has not started yet also reports as suspended.
    return suspended_ || !started_;
}

bool TTarvaServiceThread::Parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

void TTarvaServiceThread::Terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    changed_.notify_all();
}

void TTarvaServiceThread::WaitFor() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool TTarvaServiceThread::WaitFor(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(mutex_);
        // finished_ is set under mutex_ in Run, so this wait cannot miss it. On timeout it returns
        // false and leaves the thread running.
        if (!changed_.wait_for(lock, limit, [this] { return finished_.load(); })) {
            return false;
        }
    }
    WaitFor();
    return true;
}

bool TTarvaServiceThread::StopRequested() {
    // Records a heartbeat, then parks here while suspended, then reports whether a stop was asked
    // for; each loop check in the worker goes through this.
    lastSign_ = std::chrono::steady_clock::now().time_since_epoch().count();
    PassGate();
    return Terminated();
}

bool TTarvaServiceThread::LooksAlive() const {
    using Clock = std::chrono::steady_clock;
    // lastSign_ stores a steady_clock tick count, rebuilt here into a time_point. A worker that is
    // finished, parked or not started counts as resting.
    return LooksAlive(Clock::now(), Clock::time_point(Clock::duration(lastSign_.load())),
                      Finished() || Parked() || !started_, DatabaseWaitDeadline());
}

bool TTarvaServiceThread::LooksAlive(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point lastSign,
    bool resting, std::optional<std::chrono::steady_clock::time_point> waitDeadline) {
    if (resting) {
        return true;
    }
    // While a database wait has a deadline, the worker is alive until that deadline however old
    // its last heartbeat is; otherwise the gap since the heartbeat must stay within kQuietLimit.
    if (waitDeadline) {
        return now <= *waitDeadline;
    }
    return now - lastSign <= kQuietLimit;
}

void TTarvaServiceThread::PassGate() {
    std::unique_lock lock(mutex_);
    // Returns at once unless suspended, and never parks once termination is asked for.
    if (!suspended_ || terminated_) {
        return;
    }
    parked_ = true;
    if (OnParked) {
        // The lock is released around OnParked so the callback can call Suspended or Parked, which
        // lock the same mutex.
        lock.unlock();
        OnParked();
        lock.lock();
    }
    changed_.wait(lock, [this] { return !suspended_ || terminated_; });
    parked_ = false;
}

void TTarvaServiceThread::SleepStep() {
    // Records a heartbeat, then waits for one step_, ending early on termination.
    lastSign_ = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto deadline = std::chrono::steady_clock::now() + step_;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (terminated_) {
            return;
        }
        // Parks while suspended and then loops with the same deadline, so time spent parked counts
        // against the step; if the deadline has passed by then, the next wait returns at once.
        if (suspended_) {
            lock.unlock();
            PassGate();
            lock.lock();
            continue;
        }
        // A timeout ends the step; a wake for termination or suspension loops to re-check.
        if (!changed_.wait_until(lock, deadline, [this] { return terminated_ || suspended_; })) {
            return;
        }
    }
}

void TTarvaServiceThread::WriteLog(int level, const std::string& text, const TLogEvent& event) {
    // Without a log, messages are silently dropped.
    if (log_ != nullptr) {
        log_->WriteEvent(level, text, event);
    }
}

void TTarvaServiceThread::Activity(const std::string& text) {
    if (OnActivity) {
        OnActivity(text);
    }
}

TPassOutcome TTarvaServiceThread::LastPass() const {
    std::lock_guard lock(mutex_);
    return lastPass_;
}

std::string TTarvaServiceThread::NotConfiguredText() const {
    std::lock_guard lock(mutex_);
    return notConfiguredText_;
}

int TTarvaServiceThread::PassIntervalSeconds(TSrvConfig& config) {
    const TStoredNumber seconds = ReadInstanceSettings(config).PassIntervalSeconds;
    // Values below 1 are replaced. For example, a stored 0 is logged as a warning, the
    // configuration is set to "300", and 300 is used.
    if (seconds.Value >= 1) {
        return seconds.Value;
    }
    WriteLog(WARNING, "Nieprawidłowa wartość parametru " + kPassIntervalKey + ": \"" +
                          seconds.Text + "\"; przyjmuję " +
                          std::to_string(kDefaultPassIntervalSeconds) + " sekund.");
    config.Set(kPassIntervalKey, std::to_string(kDefaultPassIntervalSeconds));
    return kDefaultPassIntervalSeconds;
}

int TTarvaServiceThread::StartDelayMinutes(TSrvConfig& config) {
    const TStoredNumber minutes = ReadInstanceSettings(config).StartDelayMinutes;
    // Zero is allowed and means no start delay; a negative value becomes 1 minute.
    if (minutes.Value >= 0) {
        return minutes.Value;
    }
    WriteLog(WARNING, "Nieprawidłowa wartość parametru " + kStartDelayKey + ": \"" + minutes.Text +
                          "\"; przyjmuję " + std::to_string(kDefaultStartDelayMinutes) +
                          " minutę.");
    config.Set(kStartDelayKey, std::to_string(kDefaultStartDelayMinutes));
    return kDefaultStartDelayMinutes;
}

// Catches everything so no exception leaves the thread; a crash is recorded in result_.
void TTarvaServiceThread::Run() noexcept {
    try {
        Execute();
    } catch (...) {
        result_ = TWorkerResult::Crashed;
        try {
            WriteLog(SEVERE,
                     "Nieoczekiwany błąd kończy pracę głównego wątku: " + CurrentExceptionText());
        } catch (...) {
            // The log itself failed; the result above still tells the crash.
        }
    }
    // What the worker wrote is on the disk when the service hears that it ended.
    if (log_ != nullptr) {
        try {
            log_->Flush();
        } catch (...) {
            // The log itself failed: nothing is left to report it to.
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ and then notified, so WaitFor(limit) sees it.
        finished_ = true;
    }
    changed_.notify_all();
    // Called last, after finished_ is set and the log is flushed.
    if (OnTerminate) {
        OnTerminate();
    }
}

void TTarvaServiceThread::Execute() {
    TSrvConfig config;
    // An empty instance name gives "BrovikSrv.conf".
    config.SetFileName("BrovikSrv" + instanceName_ + ".conf");
    config.SetServiceDefaults();
    WriteLog(INFO, "Rozpoczęto pracę głównego wątku");
    if (!config.Read(log_)) {
        const std::string advice = "proszę uruchomić \"" + ConfigureCommand(instanceName_) + "\".";
        // The advice to run the configure command is logged only when the file was not refused.
        WriteLog(SEVERE, config.Refusal().empty() ? "Nie skonfigurowano usługi, " + advice
                                                  : std::string("Nie skonfigurowano usługi."));
        WriteLog(INFO, "Koniec działania usługi.", {TEventKind::ServiceStopped});
        {
            std::lock_guard lock(mutex_);
            // A refused file is named with why; the window would not help there.
            notConfiguredText_ = "Nie skonfigurowano usługi: " + config.NotReadReason() +
                                 (config.Refusal().empty() ? "; " + advice : std::string());
        }
        // No connection is attempted; the worker ends with this result.
        result_ = TWorkerResult::NotConfigured;
        return;
    }

    ConnectAndExport(config);
    WriteLog(INFO, "Zakończono pracę głównego wątku");
    result_ = TWorkerResult::Ended;
}

void TTarvaServiceThread::ConnectAndExport(TSrvConfig& config) {
    TPassLog passLog(log_);
    TDmTarvaWymianaDanych exchange;
    // Read, and corrected if needed, before the start delay.
    const int passInterval = PassIntervalSeconds(config);
    // A single pass starts without the start delay.
    if (!singlePass_) {
        WaitStartDelay(config);
    }
    WriteLog(FINE, "Rozpoczęto inicjację wymiany danych");
    Activity("łączy się z bazą " + config.NazwaPolaczenia);
    const bool connected = ConnectWithRetries(exchange, passLog, config);
    // A single pass gives up after one failed attempt without being asked to stop.
    if (connected && !Terminated()) {
        WriteLog(FINEST, "Zakończono inicjację wymiany danych");
    }
    int passCounter = firstPassCounter_;
    // StopRequested parks a suspended worker here, between passes.
    while (connected && !StopRequested()) {
        RunPass(exchange, passLog, config, passCounter);
        // Checked again so a stop after a pass skips the wait message.
        if (singlePass_ || StopRequested()) {
            break;
        }
        Activity("czeka " + std::to_string(passInterval) + " s na następny przebieg");
        WaitSeconds(passInterval);
        passCounter = NextPassCounter(passCounter);
    }
}

void TTarvaServiceThread::WaitStartDelay(TSrvConfig& config) {
    const int minutes = StartDelayMinutes(config);
    WriteLog(FINE, "Czekam: " + config.GetStr(kStartDelayKey) + " minut przed rozpoczęciem.");
    if (minutes > 0) {
        Activity("czeka " + std::to_string(minutes) + " min przed rozpoczęciem");
    }
    // Multiplied in long long so large minute counts cannot overflow int; 2 minutes gives 120
    // SleepStep calls.
    for (long long step = 0; step < minutes * 60LL && !StopRequested(); ++step) {
        SleepStep();
    }
}

void TTarvaServiceThread::WaitSeconds(int seconds) {
    for (int k = 0; k < seconds && !StopRequested(); ++k) {
        SleepStep();
    }
}

bool TTarvaServiceThread::ConnectWithRetries(TDmTarvaWymianaDanych& exchange, TPassLog& passLog,
                                             TSrvConfig& config) {
    const int retryInterval = retryInterval_;
    while (!StopRequested()) {
        const std::time_t started = std::time(nullptr);
        passLog.StartPass();
        // The callback lets Connect give up when a stop is asked for, and park while suspended.
        if (exchange.Connect(&passLog, &config, [this] { return StopRequested(); })) {
            return true;
        }
        // A failed attempt is recorded as a pass state with kExitExportFailed.
        RecordFailedConnection(config, passLog, started);
        // A single pass returns on its first failed connection without retrying.
        if (singlePass_) {
            return false;
        }
        WriteLog(WARNING, "Nie udała się inicjacja wymiany danych, następna próba inicjacji za " +
                              std::to_string(retryInterval) + " sekund.");
        WaitSeconds(retryInterval);
    }
    return false;
}

void TTarvaServiceThread::RecordFailedConnection(TSrvConfig& config, const TPassLog& passLog,
                                                 std::time_t started) {
    TPassState failed;
    failed.Text = "Nie udało się połączyć z bazą: " + config.NazwaPolaczenia;
    failed.Started = IsoLocalTime(started);
    failed.ExitStatus = kExitExportFailed;
    failed.FilesSent = failed.SkippedRegisterOver99 = failed.SkippedZeroQuantity = 0;
    passLog.Fill(failed);
    RecordPass(config, std::move(failed));
}

void TTarvaServiceThread::RunPass(TDmTarvaWymianaDanych& exchange, TPassLog& passLog,
                                  TSrvConfig& config, int passCounter) {
    // A single pass always sends pending files; otherwise the pass counter decides.
    const bool sendPending = singlePass_ || SendPendingForPass(passCounter);
    if (beforePass_) {
        beforePass_(passCounter, sendPending);
    }
    Activity("eksportuje i wysyła");
    const std::time_t started = std::time(nullptr);
    passLog.StartPass();
    // ExportPass never throws; on an error it yields a value-initialized outcome.
    const TPassOutcome pass = ExportPass(exchange, passLog, sendPending);
    {
        std::lock_guard lock(mutex_);
        // Published under the lock because LastPass reads it from other threads.
        lastPass_ = pass;
    }
    // A pass interrupted by termination is not recorded.
    if (!Terminated()) {
        RecordFinishedPass(config, passLog, pass, started);
    }
    if (OnPassFinished) {
        OnPassFinished(pass);
    }
    // Flushed after each pass so its log lines reach the disk.
    if (log_ != nullptr) {
        log_->Flush();
    }
}

TPassOutcome TTarvaServiceThread::ExportPass(TDmTarvaWymianaDanych& exchange, TPassLog& passLog,
                                             bool sendPending) {
    try {
        // Each exception is logged as a PassFailed event on the pass log instead of ending the
        // worker.
        return exchange.RunExportPass(sendPending);
    } catch (const std::exception& error) {
        passLog.WriteEvent(SEVERE, "Błąd podczas wykonywania eksportu: " + ExceptionText(&error),
                           {TEventKind::PassFailed});
    } catch (...) {
        passLog.WriteEvent(SEVERE, "Nieznany błąd podczas wykonywania eksportu",
                           {TEventKind::PassFailed});
    }
    return {};
}

void TTarvaServiceThread::RecordFinishedPass(TSrvConfig& config, const TPassLog& passLog,
                                             const TPassOutcome& pass, std::time_t started) {
    TPassState state;
    // Success needs both an export and no files left waiting: Exported with FilesWaiting 2 is not
    // a success.
    state.Succeeded = pass.Exported && pass.FilesWaiting == 0;
    state.Text = PassResultText(pass);
    state.Started = IsoLocalTime(started);
    state.ExitStatus = PassExitStatus(pass);
    state.FilesSent = pass.Tally.FilesSent;
    state.SkippedRegisterOver99 = pass.Tally.SkippedRegisterOver99;
    state.SkippedZeroQuantity = pass.Tally.SkippedZeroQuantity;
    passLog.Fill(state);
    RecordPass(config, std::move(state), pass.Released);
}

void TTarvaServiceThread::RecordPass(TSrvConfig& config, TPassState state,
                                     const std::vector<TPassOutcome::TReleased>& released) {
    // End times are stamped here, so failed and finished passes get them alike.
    state.Time = CurrentLocalTime();
    state.Ended = IsoLocalTime(std::time(nullptr));
    const std::string path = config.Directory + PassStateFileName(instanceName_);
    try {
        // A failure to compute or write the state only logs a warning; the worker goes on.
        state.Periods = WaitingPeriods(path, released, ExportDirectoryOf(config));
        WritePassState(path, state);
    } catch (...) {
        WriteLog(WARNING, "Nie udało się zapisać wyniku przebiegu: " + CurrentExceptionText());
    }
}
