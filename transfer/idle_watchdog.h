#pragma once
// Ends a network call that stopped making progress: after the idle limit it
// shuts the connection's socket down, so the blocked library call returns with
// an error. libssh waits without a limit for a peer that stops reading.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TIdleWatchdog {
public:
    // Watches a duplicate of the socket, so closing the original stays safe.
    TIdleWatchdog(int socketFd, std::chrono::seconds limit);
    ~TIdleWatchdog();
    TIdleWatchdog(const TIdleWatchdog&) = delete;
    TIdleWatchdog& operator=(const TIdleWatchdog&) = delete;

    void Arm();
    void Progress();
    void Disarm();
    bool Fired() const;
    std::chrono::seconds Limit() const noexcept { return limit_; }

private:
    void Watch();

    int fd_;
    std::chrono::seconds limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point lastProgress_;
    int armed_ = 0;  // nested operations
    bool stopping_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Arms the watchdog for the lifetime of one operation; operations may nest.
class TWatchedCall {
public:
    explicit TWatchedCall(TIdleWatchdog* watchdog) : watchdog_(watchdog) {
        if (watchdog_ != nullptr) {
            watchdog_->Arm();
        }
    }
    ~TWatchedCall() {
        if (watchdog_ != nullptr) {
            watchdog_->Disarm();
        }
    }
    TWatchedCall(const TWatchedCall&) = delete;
    TWatchedCall& operator=(const TWatchedCall&) = delete;

    void Progress() {
        if (watchdog_ != nullptr) {
            watchdog_->Progress();
        }
    }

private:
    TIdleWatchdog* watchdog_;
};
