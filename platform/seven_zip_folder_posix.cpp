/*
 * On POSIX no installed folder is searched; the setting decides.
 */
#include "platform/seven_zip_folder.h"

const char kSevenZipProgramName[] = "7z";

std::string InstalledSevenZipFolder() {
    return {};
}
