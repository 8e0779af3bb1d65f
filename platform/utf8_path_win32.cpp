/*
 * Both the path and the mode are converted to UTF-16 for _wfopen.
 */
#include "platform/utf8_path.h"

#include "platform/wide_text_win32.h"

std::FILE* OpenCFile(const std::string& path, const char* mode) {
    return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}
