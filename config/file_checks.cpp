/*
 * Checks the folders and the archiver's program file that a configuration names. File-system
 * errors go into an error_code and come back as false, never as an exception.
 */
#include "config/file_checks.h"

#include <filesystem>

#include "platform/seven_zip_folder.h"
#include "platform/utf8_path.h"

bool FolderExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(Utf8Path(path), error);
}

std::string WithTrailingSeparator(const std::string& folder) {
    if (!folder.empty() && folder.back() == '/') {
        return folder;
    }
    return folder + '/';
}

bool ArchiverExistsIn(const std::string& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(
        Utf8Path(WithTrailingSeparator(SevenZipFolderFor(folder)) + kSevenZipProgramName), error);
}
