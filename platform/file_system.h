#pragma once
// File operations behind the export's exclusive and durable files; one implementation
// per platform (file_system_posix.cpp).

#include <string>

// Creates a new file for writing with `mode` (the umask applies). Never opens a file
// that exists and never follows a symbolic link: a name that is taken fails with EEXIST.
// Returns the descriptor, or -1 with errno set.
int CreateNewFile(const std::string& path, unsigned mode);

// Flushes the data of the file at `path` to the disk; false with errno set.
bool SyncFile(const std::string& path);

// Flushes a folder's entries (names created, renamed or removed in it) to the disk; false
// with errno set. An empty path is the current folder.
bool SyncFolder(const std::string& path);
