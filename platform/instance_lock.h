#pragma once
// An exclusive lock on a file, held by one process while the object lives: one
// process per instance. The holder writes its process id into the file, so that a
// process that is refused can name it. The lock goes with the process, also on a
// crash or kill -9, and is never inherited by child processes.

#include <ctime>
#include <memory>
#include <string>

class TInstanceLock {
public:
    TInstanceLock();
    // Releases the lock; the file stays.
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Tries once, without waiting, to take the lock of `path` (created when
    // missing). False when another process holds it; HolderPid() then names it.
    // A file that cannot be created or locked raises EMException.
    bool TryAcquire(const std::string& path);
    bool Held() const;
    // The process id written by the holder; 0 when it cannot be read.
    long HolderPid() const { return holderPid_; }

    // The open file, closed (and so released) with it.
    struct TImpl;

private:
    std::unique_ptr<TImpl> impl_;
    long holderPid_ = 0;
};

// Whether a process holds the lock of `path`, found by asking for the lock for a moment
// (never writing the file): a holder that starts in that moment is refused as busy.
struct TLockHolder {
    bool Held = false;
    // The holder's process id, 0 when unknown.
    long Pid = 0;
    // When the holder took the lock (it writes the file then); 0 when unknown.
    std::time_t Since = 0;
};
// A missing file is a lock nobody holds. Never throws.
TLockHolder ProbeInstanceLock(const std::string& path);
