#pragma once
// Files replaced as a whole: the new content goes to a temporary file beside the
// target, is flushed to the disk and renamed over the target, so a reader sees the
// old file or the new one, never a part.

#include <string>

// A temporary file beside `finalPath` that only its owner may read, removed unless it was renamed.
class TReplacementFile {
public:
    explicit TReplacementFile(const std::string& finalPath);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Writes everything, flushes it to the disk and closes the file.
    void WriteAllAndClose(const std::string& content);
    // Renames the file over `target`.
    void RenameTo(const std::string& target);

private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

// Replaces the file at `path` with `content` (mode 0600), then flushes its folder.
// Raises EMException on failure; the old file is then left as it was.
void ReplaceFileContent(const std::string& path, const std::string& content);
