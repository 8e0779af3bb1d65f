#include "platform/exe_directory.h"

#include <filesystem>

std::string ExePath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string ExeDirectory() {
    std::string directory = std::filesystem::path(ExePath()).parent_path().string();
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}
