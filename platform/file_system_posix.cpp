#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace {

bool SyncOpened(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace

int CreateNewFile(const std::string& path, unsigned mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool SyncFile(const std::string& path) {
    return SyncOpened(path.c_str(), O_RDONLY);
}

bool SyncFolder(const std::string& path) {
    return SyncOpened(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY);
}
