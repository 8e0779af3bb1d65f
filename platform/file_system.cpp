/*
 * Reads a whole regular file into a string, or checks that an existing path opens as one; both
 * report a failure as text in problem.
 */
#include "platform/file_system.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool ReadRegularFile(const std::string& path, std::string& content, std::string& problem) {
    const int fd = OpenRegularFile(path, TFileAccess::Read, problem);
    if (fd < 0) {
        return false;
    }
    content.clear();
    char buffer[16384];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is simply retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // errno is saved before close, which may change it, and restored for the caller.
            const int error = errno;
            ::close(fd);
            if (got < 0) {
                problem = std::strerror(error);
                errno = error;
                return false;
            }
            return true;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

bool CheckRegularFile(const std::string& path, std::string& problem) {
    problem.clear();
    // A path that does not exist counts as fine.
    if (!PathExists(path)) {
        return true;
    }
    const int fd = OpenRegularFile(path, TFileAccess::Read, problem);
    if (fd < 0) {
        // Gone in the meantime: as good as never there.
        if (errno == ENOENT) {
            problem.clear();
            return true;
        }
        return false;
    }
    ::close(fd);
    return true;
}
