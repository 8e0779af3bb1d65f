#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_owner.h"

namespace {

constexpr int kWriteErrorCode = 40;

[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& action, int error) {
    throw EMException(kWriteErrorCode, "Błąd zapisu pliku " + path,
                      action + ": " + std::strerror(error));
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& finalPath) : path_(finalPath + ".XXXXXX") {
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);  // mode 0600
    if (fd_ < 0) {
        ThrowWriteError(finalPath, "Nie można utworzyć pliku tymczasowego", errno);
    }
    HandToFolderOwner(fd_, path_);
}

TReplacementFile::~TReplacementFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!renamed_) {
        ::unlink(path_.c_str());
    }
}

void TReplacementFile::WriteAllAndClose(const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(fd_, content.data() + done, content.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowWriteError(path_, "Zapis do pliku", errno);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd_) != 0) {
        ThrowWriteError(path_, "Zapis na dysk", errno);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowWriteError(path_, "Zamknięcie pliku", errno);
    }
}

void TReplacementFile::RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        ThrowWriteError(target, "Nie można zastąpić pliku", errno);
    }
    renamed_ = true;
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

void ReplaceFileContent(const std::string& path, const std::string& content) {
    TReplacementFile file(path);
    file.WriteAllAndClose(content);
    file.RenameTo(path);
    SyncDirectoryOf(path);
}
