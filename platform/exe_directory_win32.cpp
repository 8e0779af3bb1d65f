/*
 * Gets the executable's path on Windows, growing the buffer until it fits, and returns it as UTF-8
 * with forward slashes.
 */
#include "platform/exe_directory.h"

#include <windows.h>

#include <vector>

#include "platform/wide_text_win32.h"

std::string ExePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer size means the name was cut short, so the buffer doubles
        // and the call is tried again.
        if (length < buffer.size()) {
            return WithForwardSlashes(WideToUtf8(std::wstring(buffer.data(), length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}
