/*
 * Implements TInstanceLock with flock. TryAcquire opens or creates the file, takes an exclusive
 * lock without waiting, and writes its pid followed by a newline. The descriptor kept in TImpl
 * holds the lock until the object is destroyed. A refused process reads the holder's pid from the
 * same file. ProbeInstanceLock asks for a shared lock, which is refused only while an exclusive
 * holder exists, and reports the file's modification time as the time the holder started.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace {

constexpr int kLockErrorCode = 21;

[[noreturn]] void ThrowLockError(const std::string& path, const std::string& action, int error) {
    throw EMException(kLockErrorCode, "Błąd pliku blokady " + path,
                      action + ": " + std::strerror(error));
}

// pread reads from offset 0 without moving the file position and leaves room for the terminating
// zero. Only digits followed by a newline count, so a half-written "45" reads as 0, while "4521\n"
// gives 4521.
long ReadPid(int fd) {
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) {
        return 0;
    }
    char* end = nullptr;
    const long pid = std::strtol(buffer, &end, 10);
    return end != buffer && *end == '\n' && pid > 0 ? pid : 0;
}

}  // namespace

struct TInstanceLock::TImpl {
    int fd = -1;
    ~TImpl() {
        if (fd >= 0) {
            ::close(fd);  // releases the flock
        }
    }
};

TInstanceLock::TInstanceLock() = default;
TInstanceLock::~TInstanceLock() = default;

bool TInstanceLock::Held() const {
    return impl_ != nullptr;
}

bool TInstanceLock::TryAcquire(const std::string& path) {
    // A second call on a held lock returns true without touching the file.
    if (impl_) {
        return true;
    }
    auto impl = std::make_unique<TImpl>();
    std::string problem;
    impl->fd = OpenRegularFile(path, TFileAccess::Write, problem, 0644);
    if (impl->fd < 0) {
        throw EMException(kLockErrorCode, "Błąd pliku blokady " + path,
                          "Nie można otworzyć pliku blokady: " + problem);
    }
    int result;
    // The call is repeated when a signal interrupts it.
    do {
        result = ::flock(impl->fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Only EWOULDBLOCK means another process holds the lock; any other error is raised.
        if (errno != EWOULDBLOCK) {
            ThrowLockError(path, "Nie można założyć blokady", errno);
        }
        // The holder writes its id right after locking; give it a moment.
        holderPid_ = ReadPid(impl->fd);
        // Up to 20 more reads, 25 ms apart (about half a second), stop as soon as a pid appears.
        for (int attempt = 0; holderPid_ == 0 && attempt < 20; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            holderPid_ = ReadPid(impl->fd);
        }
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first leaves only the current pid in the file.
    if (::ftruncate(impl->fd, 0) != 0 ||
        ::pwrite(impl->fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        ThrowLockError(path, "Nie można zapisać pliku blokady", errno);
    }
    holderPid_ = ::getpid();
    // impl_ is set only after the pid is written. If writing throws, the local TImpl closes the
    // descriptor, the lock is released and Held() stays false.
    impl_ = std::move(impl);
    return true;
}

TLockHolder ProbeInstanceLock(const std::string& path) {
    TLockHolder holder;
    TInstanceLock::TImpl probe;  // closing it releases the shared lock at once
    // O_NOFOLLOW makes a symlink fail to open. A file that cannot be opened is reported as not
    // held.
    probe.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int fd = probe.fd;
    if (fd < 0) {
        return holder;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // A granted shared lock means no exclusive holder exists; closing probe on return releases it.
    holder.Held = result != 0 && errno == EWOULDBLOCK;
    if (holder.Held) {
        holder.Pid = ReadPid(fd);
        struct stat status {};
        if (::fstat(fd, &status) == 0) {
            holder.Since = status.st_mtime;
        }
    }
    return holder;
}
