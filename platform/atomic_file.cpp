/*
 * Replaces a file as a whole by writing a temporary file, syncing it, closing it and renaming it
 * over the target. ReplaceFileContent fixes the order: construct, WriteAllAndClose, RenameTo, then
 * sync the directory so the rename itself reaches the disk. If any step throws, the destructor
 * closes a descriptor still open and removes path_ because renamed_ is still false. Every failure
 * becomes an EMException carrying the path, the step and the text of the saved error number.
 */
#include "platform/atomic_file.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace {

constexpr int kWriteErrorCode = 40;

// Callers pass errno taken right after the failing call, before anything else can change it.
[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& action, int error) {
    throw EMException(kWriteErrorCode, "Błąd zapisu pliku " + path,
                      action + ": " + std::strerror(error));
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& finalPath) : path_(finalPath) {
    fd_ = CreatePrivateTemporaryFile(path_);
    // Throwing from the constructor means the destructor never runs, so nothing is closed or
    // removed for a creation that failed.
    if (fd_ < 0) {
        ThrowWriteError(finalPath, "Nie można utworzyć pliku tymczasowego", errno);
    }
}

TReplacementFile::~TReplacementFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!renamed_) {
        RemoveFile(path_);
    }
}

void TReplacementFile::WriteAllAndClose(const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        // write may take fewer bytes than asked, so the loop resumes at `done`; EINTR retries the
        // same range.
        const ssize_t written = ::write(fd_, content.data() + done, content.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowWriteError(path_, "Zapis do pliku", errno);
        }
        done += static_cast<std::size_t>(written);
    }
    // Syncing before close and rename makes the data durable before the new name makes it visible.
    if (SyncFileDescriptor(fd_) != 0) {
        ThrowWriteError(path_, "Zapis na dysk", errno);
    }
    // fd_ is cleared before close, so the destructor never closes this descriptor again, even when
    // close fails and throws.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowWriteError(path_, "Zamknięcie pliku", errno);
    }
}

void TReplacementFile::RenameTo(const std::string& target) {
    if (!RenameReplacing(path_, target)) {
        ThrowWriteError(target, "Nie można zastąpić pliku", errno);
    }
    // Set only after a successful rename; until then the destructor removes the file.
    renamed_ = true;
}

void ReplaceFileContent(const std::string& path, const std::string& content) {
    TReplacementFile file(path);
    file.WriteAllAndClose(content);
    file.RenameTo(path);
    SyncDirectoryOf(path);
}
