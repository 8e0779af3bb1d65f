#include "transfer/key_directory.h"

#include <filesystem>

#include "platform/file_owner.h"
#include "platform/instance_home.h"
#include "platform/utf8_path.h"

std::string KeyDirectory() {
    const std::string directory = InstanceHome() + "Keys";
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(directory), error);
    HandToFolderOwner(directory);
    return directory + "/";
}
