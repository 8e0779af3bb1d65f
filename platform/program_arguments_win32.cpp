/*
 * Gives the program's arguments as UTF-8 by splitting the UTF-16 command line with
 * CommandLineToArgvW and converting each part with WideToUtf8. If that split fails, it returns
 * argv as given instead. First it switches the console's output and input code pages to UTF-8 and
 * registers an atexit handler that restores the pages read before the switch.
 */
#include "platform/program_arguments.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdlib>
#include <memory>

#include "platform/wide_text_win32.h"

namespace {

struct TLocalFree {
    // The array CommandLineToArgvW returns must be freed with LocalFree; the unique_ptr does this
    // on every return.
    void operator()(wchar_t** arguments) const noexcept { LocalFree(arguments); }
};

// The console's code pages outlive the program; they are given back at exit.
UINT consoleOutputCodePage = 0;
UINT consoleInputCodePage = 0;

void RestoreConsoleCodePages() {
    SetConsoleOutputCP(consoleOutputCodePage);
    SetConsoleCP(consoleInputCodePage);
}

void SwitchConsoleToUtf8() {
    consoleOutputCodePage = GetConsoleOutputCP();
    consoleInputCodePage = GetConsoleCP();
    // Both calls return 0 when the process has no console. Nothing is then switched and no restore
    // handler is registered.
    if (consoleOutputCodePage == 0 || consoleInputCodePage == 0) {
        return;  // no console
    }
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    std::atexit(RestoreConsoleCodePages);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    SwitchConsoleToUtf8();
    int count = 0;
    const std::unique_ptr<wchar_t*, TLocalFree> arguments(
        CommandLineToArgvW(GetCommandLineW(), &count));
    if (arguments == nullptr) {
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> result;
    // Index 0 is the program name, skipped as argv + 1 skips it in the fallback.
    for (int i = 1; i < count; ++i) {
        result.push_back(WideToUtf8(arguments.get()[i]));
    }
    return result;
}
