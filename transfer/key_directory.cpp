#include "transfer/key_directory.h"

#include <filesystem>

#include "platform/file_owner.h"
#include "platform/instance_home.h"

std::string KeyDirectory() {
    const std::string directory = InstanceHome() + "Keys";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    HandToFolderOwner(directory);
    return directory + "/";
}
