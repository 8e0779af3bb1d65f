// A stand-in 7z.exe for the tests: fake.txt beside it says what to do.
//   exit N   ends with exit code N
//   hang     sleeps for a minute (the runner must kill it)
//   record   writes its working folder and raw command line to seen.txt, then ends with 0
#include <windows.h>

#include <fstream>
#include <string>

int wmain() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    std::string what;
    std::getline(std::ifstream(folder + L"fake.txt"), what);
    if (what.rfind("exit ", 0) == 0) {
        return std::stoi(what.substr(5));
    }
    if (what == "hang") {
        Sleep(60000);
        return 0;
    }
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wofstream(folder + L"seen.txt") << current << L"\n" << GetCommandLineW() << L"\n";
    return 0;
}
