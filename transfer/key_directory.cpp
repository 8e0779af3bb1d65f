#include "transfer/key_directory.h"

#include <filesystem>

#include "platform/exe_directory.h"

std::string KeyDirectory() {
    const std::string directory = ExeDirectory() + "Keys";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    return directory + "/";
}
