/*
 * TMFile works over a raw POSIX descriptor: fd_ is -1 while closed, and every I/O method first
 * checks it with RequireOpen. Each failure becomes an EMException carrying the path and the
 * strerror text of the failing call. Open and CreateNew close any open descriptor before taking a
 * new one.
 */
#include "platform/text_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace {

constexpr int kFileErrorCode = 20;

}  // namespace

TMFile::~TMFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TMFile::ThrowError(const std::string& action, int error) const {
    throw EMException(kFileErrorCode, "Błąd pliku " + path_, action + ": " + std::strerror(error));
}

void TMFile::RequireOpen(const std::string& action) const {
    if (fd_ < 0) {
        throw EMException(kFileErrorCode, "Błąd pliku " + path_,
                          action + ": plik nie jest otwarty");
    }
}

void TMFile::Open() {
    if (fd_ >= 0) {
        Close();
    }
    if (path_.empty()) {
        throw EMException(kFileErrorCode, "Błąd pliku", "Nie podano ścieżki pliku");
    }
    // Read-only wins over append: a read-only file ignores SetAppend.
    const TFileAccess access = readOnly_ ? TFileAccess::Read
                               : append_ ? TFileAccess::Append
                                         : TFileAccess::Write;
    std::string problem;
    const int fd = OpenRegularFile(path_, access, problem, createMode_);
    if (fd < 0) {
        throw EMException(kFileErrorCode, "Błąd pliku " + path_,
                          "Nie można otworzyć pliku: " + problem);
    }
    fd_ = fd;
}

bool TMFile::CreateNew(unsigned mode) {
    if (fd_ >= 0) {
        Close();
    }
    if (path_.empty()) {
        throw EMException(kFileErrorCode, "Błąd pliku", "Nie podano ścieżki pliku");
    }
    const int fd = CreateNewFile(path_, mode);
    if (fd < 0) {
        // The errno left by the failed CreateNewFile decides between returning false and raising.
        if (errno == EEXIST) {
            return false;
        }
        ThrowError("Nie można utworzyć pliku", errno);
    }
    fd_ = fd;
    return true;
}

std::uint64_t TMFile::GetSize() const {
    RequireOpen("Rozmiar pliku");
    struct stat info {};
    // This works on the open descriptor, so it reports the file that is open even if the path was
    // since renamed or replaced.
    if (::fstat(fd_, &info) != 0) {
        ThrowError("Rozmiar pliku", errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void TMFile::SetPointer(std::uint64_t position) {
    RequireOpen("Ustawienie pozycji");
    // lseek allows a position past the end; a later write there leaves a gap before the new bytes.
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
        ThrowError("Ustawienie pozycji", errno);
    }
}

void TMFile::WriteLine(const std::string& text, const std::string& terminator) {
    Write(text + terminator);
}

void TMFile::Write(std::string_view line) {
    RequireOpen("Zapis do pliku");
    std::size_t done = 0;
    // This loops because write(2) may write fewer bytes than asked. An interrupted call (EINTR) is
    // retried, and any other error raises with the part already written left in the file.
    while (done < line.size()) {
        const ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowError("Zapis do pliku", errno);
        }
        done += static_cast<std::size_t>(written);
    }
}

std::string TMFile::ReadAll() {
    RequireOpen("Odczyt pliku");
    std::string content;
    // This reads in 64 KiB chunks until read(2) returns 0 at end of file; EINTR retries the read.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowError("Odczyt pliku", errno);
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

void TMFile::Sync() {
    RequireOpen("Zapis na dysk");
    if (SyncFileDescriptor(fd_) != 0) {
        ThrowError("Zapis na dysk", errno);
    }
}

void TMFile::Close() {
    if (fd_ < 0) {
        return;
    }
    // fd_ is cleared before close(2), so a throw below leaves the object closed and the destructor
    // does not close the same number again.
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close(2) even when it reports an error.
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowError("Zamknięcie pliku", errno);
    }
}
