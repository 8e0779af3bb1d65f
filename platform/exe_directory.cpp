#include "platform/exe_directory.h"

#include <filesystem>

std::string ExeDirectory() {
    std::string directory = std::filesystem::path(ExePath()).parent_path().string();
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}
