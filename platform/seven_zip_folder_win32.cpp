/*
 * RegistryText reads one string value from one registry view and converts it to UTF-8 with forward
 * slashes. InstalledSevenZipFolder tries the four view and name pairs in order, then the
 * environment fallback, and checks each candidate with HoldsSevenZip.
 */
#include "platform/seven_zip_folder.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/utf8_path.h"
#include "platform/wide_text_win32.h"

const char kSevenZipProgramName[] = "7z.exe";

namespace {

struct TKeyCloser {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using TKey = std::unique_ptr<std::remove_pointer_t<HKEY>, TKeyCloser>;

std::optional<std::string> RegistryText(REGSAM view, const wchar_t* name) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\7-Zip", 0, KEY_QUERY_VALUE | view, &raw) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const TKey key(raw);
    wchar_t value[MAX_PATH * 2] = {};
    // The size leaves room for one wide character, so a value stored without its terminator still
    // ends in the zeroed buffer; RRF_RT_REG_SZ makes values of other types fail.
    DWORD size = sizeof value - sizeof(wchar_t);
    const LSTATUS status =
        RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, value, &size);
    if (status != ERROR_SUCCESS || value[0] == L'\0') {
        return std::nullopt;
    }
    return WithForwardSlashes(WideToUtf8(value));
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool HoldsSevenZip(const std::string& folder) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path count as false instead of
    // throwing.
    return std::filesystem::is_regular_file(Utf8Path(folder + kSevenZipProgramName), error);
}

}  // namespace

std::string InstalledSevenZipFolder() {
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        for (const wchar_t* name : {L"Path64", L"Path"}) {
            if (const auto folder = RegistryText(view, name)) {
                if (HoldsSevenZip(WithSlash(*folder))) {
                    return WithSlash(*folder);
                }
            }
        }
    }
    wchar_t programFiles[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH);
    // When the buffer is too small, GetEnvironmentVariableW returns the size it needs, not a
    // copied length, so such a value is skipped.
    if (length > 0 && length < MAX_PATH) {
        const std::string folder = WithForwardSlashes(WideToUtf8(programFiles)) + "/7-Zip/";
        if (HoldsSevenZip(folder)) {
            return folder;
        }
    }
    return {};
}
