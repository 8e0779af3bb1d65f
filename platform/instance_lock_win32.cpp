/*
 * Implements TInstanceLock with LockFileEx on a one-byte range. TryAcquire opens or creates the
 * file with sharing that lets other processes open, read and write it. It then locks the range
 * exclusively without waiting and writes its pid and a newline at the start; the handle kept in
 * TImpl holds the lock until it is closed. ProbeInstanceLock opens the existing file read-only and
 * asks for a shared lock on the same range. If the lock is granted, nobody holds the file and the
 * lock is released at once. If it is refused with a lock violation, the file is held, and the
 * probe reports the pid and the last-write time.
 */
#include "platform/instance_lock.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/exceptions.h"
#include "platform/wide_text_win32.h"

namespace {

constexpr int kLockErrorCode = 21;

// std::system_category turns the Windows error code into its system message text.
[[noreturn]] void ThrowLockError(const std::string& path, const std::string& action, DWORD error) {
    throw EMException(kLockErrorCode, "Błąd pliku blokady " + path,
                      action + ": " + std::system_category().message(static_cast<int>(error)));
}

// The lock covers one byte far past the content, so that the process id at the
// start stays readable for a process that is refused.
OVERLAPPED LockedRange() {
    OVERLAPPED range{};
    // Offset and OffsetHigh form the 64-bit start of the range; a byte-range lock may lie past the
    // end of the file.
    range.Offset = 0xFFFFFFFE;
    range.OffsetHigh = 0x7FFFFFFF;
    return range;
}

long ReadPid(HANDLE file) {
    char buffer[32] = {};
    // A zeroed OVERLAPPED makes the read start at offset 0, whatever the file pointer is.
    OVERLAPPED start{};
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer - 1, &got, &start) || got == 0) {
        return 0;
    }
    char* end = nullptr;
    const long pid = std::strtol(buffer, &end, 10);
    // Only digits followed by a newline count as a pid, as in the POSIX version.
    return end != buffer && *end == '\n' && pid > 0 ? pid : 0;
}

}  // namespace

struct TInstanceLock::TImpl {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~TImpl() {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);  // releases the lock
        }
    }
};

TInstanceLock::TInstanceLock() = default;
TInstanceLock::~TInstanceLock() = default;

bool TInstanceLock::Held() const {
    return impl_ != nullptr;
}

bool TInstanceLock::TryAcquire(const std::string& path) {
    if (impl_) {
        return true;
    }
    auto impl = std::make_unique<TImpl>();
    // OPEN_ALWAYS creates a missing file. The share flags let refused processes and probes open it
    // while this handle holds the lock.
    impl->file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl->file == INVALID_HANDLE_VALUE) {
        ThrowLockError(path, "Nie można otworzyć pliku blokady", GetLastError());
    }
    OVERLAPPED range = LockedRange();
    if (!LockFileEx(impl->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &range)) {
        const DWORD error = GetLastError();
        // ERROR_LOCK_VIOLATION means another holder; ERROR_IO_PENDING is taken the same way. Any
        // other error is raised.
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            ThrowLockError(path, "Nie można założyć blokady", error);
        }
        // The holder writes its id right after locking; give it a moment.
        holderPid_ = ReadPid(impl->file);
        // Up to 20 more reads, 25 ms apart, wait for a holder that has locked the file but not yet
        // written its pid.
        for (int attempt = 0; holderPid_ == 0 && attempt < 20; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            holderPid_ = ReadPid(impl->file);
        }
        return false;
    }
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
    OVERLAPPED start{};
    DWORD written = 0;
    // Moving to offset 0 and setting the end there empties the file; the write then starts at
    // offset 0 through start.
    if (SetFilePointer(impl->file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(impl->file) ||
        !WriteFile(impl->file, pid.data(), static_cast<DWORD>(pid.size()), &written, &start) ||
        written != pid.size()) {
        ThrowLockError(path, "Nie można zapisać pliku blokady", GetLastError());
    }
    // impl_ is set only after a complete write. On a throw, the local TImpl closes the handle and
    // releases the lock.
    holderPid_ = static_cast<long>(GetCurrentProcessId());
    impl_ = std::move(impl);
    return true;
}

TLockHolder ProbeInstanceLock(const std::string& path) {
    TLockHolder holder;
    TInstanceLock::TImpl probe;  // closing it releases the shared lock at once
    // OPEN_EXISTING: a missing file is reported as not held.
    probe.file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE file = probe.file;
    if (file == INVALID_HANDLE_VALUE) {
        return holder;
    }
    OVERLAPPED range = LockedRange();
    // Without LOCKFILE_EXCLUSIVE_LOCK the request is shared. When it is granted, no exclusive
    // holder exists, and it is unlocked at once with a fresh OVERLAPPED naming the same range.
    if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        OVERLAPPED same = LockedRange();
        UnlockFileEx(file, 0, 1, 0, &same);
    } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
        holder.Held = true;
        holder.Pid = ReadPid(file);
        FILETIME written{};
        if (GetFileTime(file, nullptr, nullptr, &written)) {
            // 100 ns steps since 1601 to seconds since 1970.
            const unsigned long long steps =
                (static_cast<unsigned long long>(written.dwHighDateTime) << 32) |
                written.dwLowDateTime;
            // There are 10,000,000 steps per second and 11,644,473,600 seconds between the two
            // epochs. For example, a FILETIME of 116444736000000000 gives 0.
            holder.Since = static_cast<std::time_t>(steps / 10000000ULL - 11644473600ULL);
        }
    }
    return holder;
}
