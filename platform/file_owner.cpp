/*
 * When running as root, gives a root-owned file the owner and group of its folder, unless that
 * folder is itself root's.
 */
#include "platform/file_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void HandToFolderOwner(int fd, const std::string& path) {
    if (::geteuid() != 0 || fd < 0) {
        return;
    }
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    struct stat folderInfo {};
    struct stat fileInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0 || folderInfo.st_uid == 0 ||
        ::fstat(fd, &fileInfo) != 0 || fileInfo.st_uid != 0) {
        return;
    }
    // Best effort: a file that stays root's is still there, only unreadable to the service.
    [[maybe_unused]] const int ignored = ::fchown(fd, folderInfo.st_uid, folderInfo.st_gid);
}

void HandToFolderOwner(const std::string& path) {
    if (::geteuid() != 0) {
        return;
    }
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link's target never changes hands,
    // and O_NONBLOCK keeps the open from waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        HandToFolderOwner(fd, path);
        ::close(fd);
    }
}
