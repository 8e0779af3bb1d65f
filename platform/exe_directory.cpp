/*
 * Derives the executable's folder from ExePath, always ending in '/'; an empty parent gives "/".
 */
#include "platform/exe_directory.h"

#include <filesystem>

#include "platform/utf8_path.h"

std::string ExeDirectory() {
    std::string directory = Utf8Text(Utf8Path(ExePath()).parent_path());
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}
