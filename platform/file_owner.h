#pragma once
// Files that root creates in a folder of another user (an administrator running the
// window or -config with sudo in the service's home, or -export into its export
// folder) are handed to that folder's owner, so the service can still read and
// replace them. For any other process these do nothing.

#include <string>

// `fd` is the open file or folder at `path`; only the folder part of `path` is used.
void HandToFolderOwner(int fd, const std::string& path);

// The same for a path, opened without following a symbolic link.
void HandToFolderOwner(const std::string& path);
