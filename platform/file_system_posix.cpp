/*
 * POSIX versions of the platform file operations, on top of stat, open, fcntl and fsync.
 * OpenRegularFile checks the path with lstat and then opens it with O_NOFOLLOW and O_NONBLOCK. It
 * checks again with fstat on the descriptor it got, and only then clears O_NONBLOCK. Every refusal
 * goes through Refuse, which closes what was opened and sets `problem` and errno together. Each
 * open is retried while a signal interrupts it. SyncOpened is shared by SyncFile and SyncFolder,
 * and together with LimitFileMode it keeps the errno of the failing step across the closing
 * close().
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// What stands at a path instead of a regular file.
std::string NotRegularText(mode_t mode) {
    // The tests run in order (link, FIFO, device, folder, socket), and anything else counts as an
    // unknown kind. The text names no path, so it can be stored in `problem` as it is.
    const char* kind = S_ISLNK(mode)                    ? "dowiązanie symboliczne"
                       : S_ISFIFO(mode)                 ? "potok (FIFO)"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "urządzenie"
                       : S_ISDIR(mode)                  ? "katalog"
                       : S_ISSOCK(mode)                 ? "gniazdo"
                                                        : "nieznany rodzaj pliku";
    return std::string("to ") + kind + ", a nie zwykły plik; nie otwarto go";
}

// A descriptor of -1 means nothing was opened yet. Returning -1 lets callers write `return
// Refuse(...)`.
int Refuse(int fd, std::string& problem, std::string text, int error) {
    if (fd >= 0) {
        ::close(fd);
    }
    problem = std::move(text);
    // Set after close(), so that close's own errno cannot replace the reason.
    errno = error;
    return -1;
}

}  // namespace

int OpenRegularFile(const std::string& path, TFileAccess access, std::string& problem,
                    unsigned createMode) {
    problem.clear();
    // Something else than a regular file is not even opened: opening a device can act.
    struct stat before {};
    // When lstat fails (for example nothing is at the path), open() decides instead: Read gets
    // ENOENT, while Write and Append create the file.
    if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        return Refuse(-1, problem, NotRegularText(before.st_mode),
                      S_ISLNK(before.st_mode) ? ELOOP : EINVAL);
    }
    // O_NONBLOCK: what replaced the file in the meantime is never waited on.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    // `|` binds tighter than `?:`, so Write and Append get O_RDWR together with O_CREAT.
    // createMode only matters when the file is created, and the umask applies to it.
    flags |= access == TFileAccess::Read ? O_RDONLY : O_RDWR | O_CREAT;
    if (access == TFileAccess::Append) {
        flags |= O_APPEND;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(createMode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        // O_NOFOLLOW reports a link at the last component as ELOOP. lstat confirms it is a link,
        // so the text says so. An ELOOP with another cause keeps strerror's text.
        if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return Refuse(-1, problem, NotRegularText(link.st_mode), error);
        }
        return Refuse(-1, problem, std::strerror(error), error);
    }
    struct stat info {};
    // The path may have been replaced between lstat and open, so what was actually opened is
    // checked through the descriptor.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        return Refuse(fd, problem, std::strerror(error), error);
    }
    if (!S_ISREG(info.st_mode)) {
        return Refuse(fd, problem, NotRegularText(info.st_mode), EINVAL);
    }
    // Example: a file that also has a hard link in another folder has st_nlink 2 and is refused
    // with EMLINK.
    if (info.st_nlink > 1) {
        return Refuse(
            fd, problem,
            "plik ma więcej niż jedną nazwę (dowiązań twardych: " + std::to_string(info.st_nlink) +
                "), więc może być plikiem kogoś innego; nie otwarto go",
            EMLINK);
    }
    // O_NONBLOCK was only needed while opening. It is cleared so that reads and writes block as
    // the header promises, and on failure the descriptor is closed.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        return Refuse(fd, problem, std::strerror(error), error);
    }
    return fd;
}

std::FILE* StreamOf(int fd, const char* mode) {
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

bool IsPlainFolder(const std::string& path) {
    // A trailing '/' would make lstat follow a link.
    std::string name = path;
    // Every trailing slash goes, but a lone "/" stays: "a/b//" becomes "a/b".
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int CreatePrivateTemporaryFile(std::string& path) {
    // mkostemp fills the six X characters in place, so `path` ends up holding the created name.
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
    // access() follows links, so a link that leads nowhere gives false.
    return ::access(path.c_str(), F_OK) == 0;
}

bool FileModifiedAt(const std::string& path, std::time_t& modified) {
    struct stat info {};
    // stat follows links: the time is that of the link's target.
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
    // The unique_ptr closes the DIR on every return.
    std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) {
        return false;
    }
    // Cleared only after the folder opened, so a failure leaves `names` as it was.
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
    // EINVAL or ENOSYS means the flag or the call is not supported here. Any other error, EEXIST
    // included, is returned as it is.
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
    // The folder part keeps its slash: "a/b.txt" gives "a/", "/x" gives "/", and a bare name gives
    // ".". Open and fsync errors are ignored.
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool MatchesFileMask(const std::string& mask, const std::string& name) {
    // With flags 0, '*' and '?' also match '/' and a leading '.'.
    return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
}

bool IsPrivateFile(const std::string& path) {
    struct stat info {};
    // Only the permission bits are compared, and exactly: 0400 and 0644 both give false.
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
    // Read right after fsync. When fsync succeeded the value is not used, since `synced` is true.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace

int CreateNewFile(const std::string& path, unsigned mode) {
    int fd;
    do {
        // O_EXCL with O_CREAT fails with EEXIST on any existing name, a dangling link included.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool SyncFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO at the path from being waited on. O_NOFOLLOW makes a link fail with
    // ELOOP.
    return SyncOpened(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

bool SyncFolder(const std::string& path) {
    // O_DIRECTORY makes anything but a folder fail with ENOTDIR.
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
    // Only bits in both the current mode and the mask stay. 0664 & 0640 gives 0640, so fchmod
    // runs. 0600 is unchanged, so nothing is called and the result is true. The 07777 also drops
    // setuid, setgid and sticky bits that the mask lacks.
    const mode_t kept = info.st_mode & 07777 & static_cast<mode_t>(mode);
    if (limited && kept != (info.st_mode & 07777)) {
        limited = ::fchmod(fd, kept) == 0;
    }
    // Saved after fstat or fchmod, so close() cannot change the reason.
    const int error = errno;
    ::close(fd);
    errno = error;
    return limited;
}
