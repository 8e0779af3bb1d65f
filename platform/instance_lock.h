#pragma once
// An exclusive lock on a file, held by one process while the object lives: one
// process per instance. The holder writes its process id into the file, so that a
// process that is refused can name it. The lock goes with the process, also on a
// crash or kill -9, and is never inherited by child processes.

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

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    long holderPid_ = 0;
};
