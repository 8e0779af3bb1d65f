/*
 * On POSIX, the UTF-8 bytes go to std::fopen unchanged.
 */
#include "platform/utf8_path.h"

std::FILE* OpenCFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}
