// A stand-in 7z.exe for the tests: fake.txt beside it says what to do.
//   exit N   ends with exit code N
//   hang     sleeps for a minute (the runner must kill it)
//   record   writes its working folder and raw command line to seen.txt, then ends with 0
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

}  // namespace

int wmain() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path folder = std::filesystem::path(self).parent_path();
    std::string what;
    std::getline(std::ifstream(folder / "fake.txt"), what);
    if (what.rfind("exit ", 0) == 0) {
        return std::stoi(what.substr(5));
    }
    if (what == "hang") {
        Sleep(60000);
        return 0;
    }
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    std::ofstream(folder / "seen.txt", std::ios::binary) << Utf8(current) << "\n"
                                                         << Utf8(GetCommandLineW()) << "\n";
    return 0;
}
