/*
 * Reads a mounts file with device, mount point and type per line, and undoes the octal escapes of
 * mount points. It drops pseudo file systems and anything at or under /proc, /sys or /dev, and
 * keeps only existing directories. A std::set makes the result sorted and free of duplicates, and
 * "/" is always present and sorts first. MountPointOf compares paths as text only, so ".." and
 * links are not resolved.
 */
#include "setup/mount_points.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Mount points in the file escape blanks and a few other characters as \ooo.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded: "/mnt/a\040b" becomes
        // "/mnt/a b". Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

bool IsPseudoFileSystem(const std::string& type) {
    static const std::set<std::string> pseudo = {
        "proc",       "sysfs",     "devpts",    "cgroup",      "cgroup2",  "mqueue",
        "securityfs", "debugfs",   "tracefs",   "pstore",      "bpf",      "configfs",
        "fusectl",    "hugetlbfs", "autofs",    "binfmt_misc", "devtmpfs", "rpc_pipefs",
        "nsfs",       "efivarfs",  "selinuxfs", "ramfs"};
    return pseudo.count(type) > 0;
}

bool IsUnder(const std::string& path, const std::string& folder) {
    // The root needs its own case, because the general rule would require the path to start with
    // "//".
    if (folder == "/") {
        return !path.empty() && path.front() == '/';
    }
    // "/proc" and "/proc/1" are under "/proc", but "/procfs" is not.
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

}  // namespace

std::vector<std::string> ReadMountPoints(const std::string& mountsFile) {
    std::set<std::string> found{"/"};
    // If the file cannot be opened, the loop never runs and the result is just "/".
    std::ifstream file(mountsFile);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        std::string type;
        // Lines with fewer than three fields are skipped.
        if (!(fields >> device >> mountPoint >> type)) {
            continue;
        }
        mountPoint = Unescape(mountPoint);
        if (IsPseudoFileSystem(type) || IsUnder(mountPoint, "/proc") ||
            IsUnder(mountPoint, "/sys") || IsUnder(mountPoint, "/dev")) {
            continue;
        }
        std::error_code error;
        // The error_code overload does not throw; a missing or unreadable mount point counts as
        // not a directory and is left out.
        if (std::filesystem::is_directory(mountPoint, error)) {
            found.insert(mountPoint);
        }
    }
    return {found.begin(), found.end()};
}

std::string MountPointOf(const std::string& path, const std::vector<std::string>& mountPoints) {
    std::string best = "/";
    for (const std::string& mountPoint : mountPoints) {
        // The longest match wins: for "/home/u/x" with "/" and "/home" listed, the result is
        // "/home". "/homes" never matches "/home".
        if (IsUnder(path, mountPoint) && mountPoint.size() > best.size()) {
            best = mountPoint;
        }
    }
    return best;
}
