#include "service/srv_thread.h"

#include "config/srv_config.h"
#include "exchange/wymiana_danych.h"
#include "log/srv_log.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "service/pass_state.h"

namespace {

constexpr const char* kStartDelayKey = "IleMinutOczekiwaniaPrzedStartem";
constexpr const char* kPassIntervalKey = "CoIleSekundWymianaDanych";

// A negative or non-numeric value (GetInt gives -1) counts as 0.
int NonNegative(int value) {
    return value < 0 ? 0 : value;
}

}  // namespace

TTarvaServiceThread::TTarvaServiceThread() = default;

TTarvaServiceThread::~TTarvaServiceThread() {
    Terminate();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool TTarvaServiceThread::Init(TSrvLog* log, const std::string& instanceName) {
    log_ = log;
    instanceName_ = instanceName;
    return true;
}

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

bool TTarvaServiceThread::StopRequested() {
    PassGate();
    return Terminated();
}

void TTarvaServiceThread::PassGate() {
    std::unique_lock lock(mutex_);
    if (!suspended_ || terminated_) {
        return;
    }
    parked_ = true;
    if (OnParked) {
        lock.unlock();
        OnParked();
        lock.lock();
    }
    changed_.wait(lock, [this] { return !suspended_ || terminated_; });
    parked_ = false;
}

void TTarvaServiceThread::SleepStep() {
    const auto deadline = std::chrono::steady_clock::now() + step_;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (terminated_) {
            return;
        }
        if (suspended_) {
            lock.unlock();
            PassGate();
            lock.lock();
            continue;
        }
        if (!changed_.wait_until(lock, deadline, [this] { return terminated_ || suspended_; })) {
            return;
        }
    }
}

void TTarvaServiceThread::WriteLog(int level, const std::string& text) {
    if (log_ != nullptr) {
        log_->Write(level, text);
    }
}

void TTarvaServiceThread::Run() noexcept {
    try {
        Execute();
    } catch (...) {
        succeeded_ = false;
        try {
            WriteLog(SEVERE,
                     "Nieoczekiwany błąd kończy pracę głównego wątku: " + CurrentExceptionText());
        } catch (...) {
        }
    }
    finished_ = true;
    if (OnTerminate) {
        OnTerminate();
    }
}

void TTarvaServiceThread::Execute() {
    TSrvConfig config;
    config.SetFileName("BrovikSrv" + instanceName_ + ".conf");
    config.SetServiceDefaults();
    WriteLog(INFO, "Rozpoczęto pracę głównego wątku");
    if (!config.Read(log_)) {
        WriteLog(SEVERE,
                 "Nie skonfigurowano usługi, proszę uruchomić \"OstrelService.exe -setup%\".");
        WriteLog(INFO, "Koniec działania usługi.");
        succeeded_ = !singlePass_;
        return;
    }

    const bool passSucceeded = ConnectAndExport(config);
    WriteLog(INFO, "Zakończono pracę głównego wątku");
    succeeded_ = singlePass_ ? passSucceeded : true;
}

bool TTarvaServiceThread::ConnectAndExport(TSrvConfig& config) {
    TDmTarvaWymianaDanych exchange;
    const int retryInterval = retryInterval_;
    const auto stopRequested = [this] { return StopRequested(); };
    bool passSucceeded = false;

    if (!singlePass_) {
        const int minutes = NonNegative(config.GetInt(kStartDelayKey));
        WriteLog(FINE, "Czekam: " + config.GetStr(kStartDelayKey) + " minut przed rozpoczęciem.");
        for (long long step = 0; step < minutes * 60LL && !StopRequested(); ++step) {
            SleepStep();
        }
    }
    WriteLog(FINE, "Rozpoczęto inicjację wymiany danych");

    bool connected = false;
    while (!StopRequested()) {
        if (exchange.Connect(log_, &config, stopRequested)) {
            connected = true;
            break;
        }
        RecordPass(config, false, "Nie udało się połączyć z bazą: " + config.NazwaPolaczenia);
        if (singlePass_) {
            break;
        }
        WriteLog(WARNING, "Nie udała się inicjacja wymiany danych, następna próba inicjacji za " +
                              std::to_string(retryInterval) + " sekund.");
        for (int k = 0; k < retryInterval && !StopRequested(); ++k) {
            SleepStep();
        }
    }
    // A single pass gives up after one failed attempt without being asked to stop.
    if (connected && !Terminated()) {
        WriteLog(FINEST, "Zakończono inicjację wymiany danych");
    }

    int passCounter = firstPassCounter_;
    while (connected && !StopRequested()) {
        const bool sendPending = singlePass_ || SendPendingForPass(passCounter);
        if (beforePass_) {
            beforePass_(passCounter, sendPending);
        }
        try {
            passSucceeded = exchange.RunExportPass(sendPending);
        } catch (const std::exception& error) {
            passSucceeded = false;
            WriteLog(SEVERE, "Błąd podczas wykonywania eksportu: " + ExceptionText(&error));
        } catch (...) {
            passSucceeded = false;
            WriteLog(SEVERE, "Nieznany błąd podczas wykonywania eksportu");
        }
        if (!Terminated()) {
            RecordPass(config, passSucceeded,
                       passSucceeded ? "Przebieg eksportu zakończony pomyślnie"
                                     : "Przebieg eksportu zakończony błędem (szczegóły w dzienniku)");
        }
        if (singlePass_ || StopRequested()) {
            break;
        }
        for (int k = 0; k < NonNegative(config.GetInt(kPassIntervalKey)) && !StopRequested(); ++k) {
            SleepStep();
        }
        passCounter = NextPassCounter(passCounter);
    }
    return passSucceeded;
}

void TTarvaServiceThread::RecordPass(const TSrvConfig& config, bool succeeded,
                                     const std::string& text) {
    try {
        WritePassState(config.Directory + PassStateFileName(instanceName_),
                       {CurrentLocalTime(), succeeded, text});
    } catch (...) {
        WriteLog(WARNING, "Nie udało się zapisać wyniku przebiegu: " + CurrentExceptionText());
    }
}
