#pragma once
// The "drives" of the folder picker: the mount points of the machine.

#include <string>
#include <vector>

// Folders where a real file system is mounted, from /proc/self/mounts, sorted,
// "/" first; kernel and pseudo file systems are left out.
std::vector<std::string> ReadMountPoints(const std::string& mountsFile = "/proc/self/mounts");

// The mount point of the list that holds the path: the longest one that is the
// path itself or one of its parents ("/" when none is).
std::string MountPointOf(const std::string& path, const std::vector<std::string>& mountPoints);
