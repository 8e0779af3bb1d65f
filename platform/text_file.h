#pragma once
// Text file with whole-line writes. Every WriteLine goes to the file with one
// write(2) and no buffering in the process, so a crash loses no written line.

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>

class TMFile {
public:
    TMFile() = default;
    // Closes the file; errors while closing are ignored.
    ~TMFile();
    TMFile(const TMFile&) = delete;
    TMFile& operator=(const TMFile&) = delete;

    void SetPath(const std::string& path) { path_ = path; }
    const std::string& GetPath() const { return path_; }

    // True (the default): Open reads only and never creates.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Permission bits of a file that Open creates (umask applies); 0644 by default.
    void SetCreateMode(mode_t mode) { createMode_ = mode; }
    // Every write goes to the end of the file (O_APPEND), whatever the position and
    // whoever else writes to it; for files several writers share, such as logs.
    void SetAppend(bool append) { append_ = append; }

    // Opens the file at the path, creating it for writing when missing and keeping
    // its content; the position starts at 0. An open file is closed first. Only a
    // regular file with one name is opened (OpenRegularFile): a link, FIFO or device
    // at the path raises.
    void Open();
    // Creates the file at the path for writing; false when the name is taken (by a file,
    // a link or anything else), which it then leaves alone. Other failures raise.
    bool CreateNew(unsigned mode);
    bool IsOpen() const { return fd_ >= 0; }

    std::uint64_t GetSize() const;
    void SetPointer(std::uint64_t position);
    // Writes text + terminator at the current position in one call.
    void WriteLine(const std::string& text, const std::string& terminator = "\r\n");
    // Writes the bytes at the current position.
    void Write(std::string_view bytes);
    // Everything from the current position to the end.
    std::string ReadAll();
    // Flushes the file's data to the disk.
    void Sync();
    void Close();

private:
    [[noreturn]] void ThrowError(const std::string& action, int error) const;
    void RequireOpen(const std::string& action) const;

    std::string path_;
    bool readOnly_ = true;
    mode_t createMode_ = 0644;
    bool append_ = false;
    int fd_ = -1;
};
