#pragma once
// File operations whose form differs between the platforms. Paths are UTF-8 with
// '/'. Failures return false or -1 and leave the reason in errno.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// How OpenRegularFile opens a file.
enum class TFileAccess {
    Read,    // reading only; never creates
    Write,   // reading and writing; created with the mode when missing
    Append,  // as Write, every write going to the end
};

// Opens a file of the instance home, Keys/ or an export folder as what it must be: a
// regular file with one name. A symbolic link at the last component is never followed,
// a FIFO or a device is never waited on nor used, and a file with a second name (a hard
// link, which may be another user's file) is refused. Returns a descriptor for
// read/write/lseek/close of the C library, binary and blocking, or -1 with errno set
// (ELOOP: a link, EINVAL: not a regular file, EMLINK: more than one name) and `problem`
// saying in words what is wrong, without the path.
int OpenRegularFile(const std::string& path, TFileAccess access, std::string& problem,
                    unsigned createMode = 0644);

// The whole content of a file opened by OpenRegularFile; false with errno and `problem`
// set (errno ENOENT when nothing is at the path).
bool ReadRegularFile(const std::string& path, std::string& content, std::string& problem);

// For a file that a library opens by its name: true when nothing is at the path or
// OpenRegularFile would open it for reading; otherwise false with `problem` set.
bool CheckRegularFile(const std::string& path, std::string& problem);

// A C stream over the descriptor, which it then owns; null for a descriptor below 0, and
// when the stream cannot be made (the descriptor is closed then).
std::FILE* StreamOf(int fd, const char* mode);

// True when the path is a folder itself, not a link to one.
bool IsPlainFolder(const std::string& path);

// Creates a new file that only its owner may read (Windows: SYSTEM and the
// Administrators) at `path` followed by a unique suffix, which `path` receives.
int CreatePrivateTemporaryFile(std::string& path);

// True when only the owner may read and write the file (mode 0600); on Windows when
// no account but SYSTEM, the Administrators and the process's user has access.
bool IsPrivateFile(const std::string& path);

// Flushes the descriptor's data to the disk.
int SyncFileDescriptor(int fd);

// True when something exists at the path; a symbolic link is not followed.
bool PathExists(const std::string& path);

// True when the path leads to a file or folder; a symbolic link is followed.
bool PathLeadsSomewhere(const std::string& path);

// The time of the last change of what the path names; false when it cannot be read.
bool FileModifiedAt(const std::string& path, std::time_t& modified);

bool RemoveFile(const std::string& path);

// True for a normal file; a symbolic link (on Windows any reparse point) is not followed.
bool IsRegularFile(const std::string& path);

// The names of the folder's entries ("" is the current folder), without "." and "..";
// false with errno set when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Renames without ever replacing an existing target (errno EEXIST then).
bool RenameNoReplace(const std::string& from, const std::string& to);

// Renames over an existing target, the change written through to the disk.
bool RenameReplacing(const std::string& from, const std::string& to);

// A second name for an existing file; false where the file system has none.
bool LinkFile(const std::string& existing, const std::string& newName);

// A file name against a mask with the wildcards * and ? (FindFirstFile's rules on Windows).
bool MatchesFileMask(const std::string& mask, const std::string& name);

// Makes the creation and renames of the folder's entries durable (no-op where the
// file system does it with the rename).
void SyncDirectoryOf(const std::string& path);

// Creates a new file for writing with `mode` (the umask applies). Never opens a file
// that exists and never follows a symbolic link: a name that is taken fails with EEXIST.
// Returns the descriptor, or -1 with errno set.
int CreateNewFile(const std::string& path, unsigned mode);

// Flushes the data of the file at `path` to the disk; false with errno set.
bool SyncFile(const std::string& path);

// Flushes a folder's entries (names created, renamed or removed in it) to the disk; false
// with errno set. An empty path is the current folder.
bool SyncFolder(const std::string& path);

// Takes away the permissions that `mode` does not grant (0640: group write and everything
// for others); a symbolic link is not followed. False with errno set on failure. Windows
// has no such modes: true.
bool LimitFileMode(const std::string& path, unsigned mode);
