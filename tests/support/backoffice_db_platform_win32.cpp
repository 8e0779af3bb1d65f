#include <windows.h>

#include <cstdlib>

#include "platform/wide_text_win32.h"
#include "support/backoffice_db_platform.h"

namespace {

// Wine's own export that maps a Windows path to the Unix one; absent on Windows.
using TUnixFileName = char*(CDECL*)(const wchar_t*);

TUnixFileName WineUnixFileName() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<TUnixFileName>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "wine_get_unix_file_name")));
}

}  // namespace

// Wine's odbc32 hands the calls to the Unix driver manager, which reads the
// ODBCINI of the Unix process: the test runner names the file before Wine starts.
std::string ProcessOdbcIniPath(const std::string& own) {
    const char* given = std::getenv("ODBCINI");
    if (given == nullptr || *given == '\0' || WineUnixFileName() == nullptr) {
        return own;
    }
    return std::string("Z:") + given;
}

std::string DriverManagerPath(const std::string& path) {
    const TUnixFileName unixFileName = WineUnixFileName();
    if (unixFileName == nullptr) {
        return path;
    }
    char* converted = unixFileName(Utf8ToWide(path).c_str());
    if (converted == nullptr) {
        return path;
    }
    std::string result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

void KeepOdbcInstallerLoaded() {}
