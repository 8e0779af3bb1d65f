/*
 * A non-empty setting is returned unchanged, without checking that it holds the program.
 */
#include "platform/seven_zip_folder.h"

std::string SevenZipFolderFor(const std::string& configured) {
    if (!configured.empty()) {
        return configured;
    }
    const std::string installed = InstalledSevenZipFolder();
    return installed.empty() ? configured : installed;
}
