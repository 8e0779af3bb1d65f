/*
 * A thread started in the constructor sleeps until some operation is armed, then waits until the
 * idle limit has passed since the latest progress. When it passes, the thread marks the watchdog
 * fired and shuts down the duplicated socket. Arm, Progress and Disarm only change the shared
 * counter and time under the mutex. The destructor stops and joins the thread before it closes the
 * duplicate.
 */
#include "transfer/idle_watchdog.h"

#include "transfer/watched_socket.h"

TIdleWatchdog::TIdleWatchdog(int socketFd, std::chrono::seconds limit)
    : fd_(socketFd >= 0 ? DuplicateSocket(socketFd) : -1), limit_(limit) {
    thread_ = std::thread([this] { Watch(); });
}

TIdleWatchdog::~TIdleWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (fd_ >= 0) {
        CloseDuplicatedSocket(fd_);
    }
}

void TIdleWatchdog::Arm() {
    {
        std::lock_guard lock(mutex_);
        ++armed_;
        lastProgress_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}

void TIdleWatchdog::Progress() {
    std::lock_guard lock(mutex_);
    lastProgress_ = std::chrono::steady_clock::now();
}

void TIdleWatchdog::Disarm() {
    std::lock_guard lock(mutex_);
    if (armed_ > 0) {
        --armed_;
    }
}

bool TIdleWatchdog::Fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

void TIdleWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (armed_ == 0 || fired_) {
            changed_.wait(lock);
            continue;
        }
        const auto deadline = lastProgress_ + limit_;
        if (std::chrono::steady_clock::now() >= deadline) {
            fired_ = true;
            if (fd_ >= 0) {
                ShutDownSocket(fd_);
            }
            continue;
        }
        // Progress moves lastProgress_ without notifying, so waking at the old deadline works out
        // a new one: with a 60 s limit and progress at 30 s, the wait that ends at 60 s finds a
        // new deadline of 90 s.
        changed_.wait_until(lock, deadline);
    }
}
