#include "platform/exe_directory.h"

#include <filesystem>
#include <mutex>

namespace {

std::mutex directoryMutex;
std::string testDirectory;

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

std::string ExeDirectory() {
    {
        std::lock_guard lock(directoryMutex);
        if (!testDirectory.empty()) {
            return WithTrailingSlash(testDirectory);
        }
    }
    return WithTrailingSlash(std::filesystem::path(ExePath()).parent_path().string());
}

void SetExeDirectoryForTesting(const std::string& directory) {
    std::lock_guard lock(directoryMutex);
    testDirectory = directory;
}
