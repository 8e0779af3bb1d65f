#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

int OpenFileDescriptor(const std::string& path, bool readOnly, int createMode, bool append) {
    const int flags = (readOnly ? O_RDONLY : O_RDWR | O_CREAT) | (append ? O_APPEND : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(createMode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int CreatePrivateTemporaryFile(std::string& path) {
    path += ".XXXXXX";
    return ::mkostemp(path.data(), O_CLOEXEC);  // mode 0600
}

int SyncFileDescriptor(int fd) {
    return ::fsync(fd);
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool PathLeadsSomewhere(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool FileModifiedAt(const std::string& path, std::time_t& modified) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    modified = info.st_mtime;
    return true;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    struct TDirCloser {
        void operator()(DIR* dir) const noexcept { ::closedir(dir); }
    };
    std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) {
        return false;
    }
    names.clear();
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without RENAME_NOREPLACE: link fails when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool LinkFile(const std::string& existing, const std::string& newName) {
    return ::link(existing.c_str(), newName.c_str()) == 0;
}

void SyncDirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool MatchesFileMask(const std::string& mask, const std::string& name) {
    return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
}

bool IsPrivateFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
}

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

bool LimitFileMode(const std::string& path, unsigned mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool limited = ::fstat(fd, &info) == 0;
    const mode_t kept = info.st_mode & 07777 & static_cast<mode_t>(mode);
    if (limited && kept != (info.st_mode & 07777)) {
        limited = ::fchmod(fd, kept) == 0;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return limited;
}
