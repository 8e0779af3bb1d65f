#include "platform/program_arguments.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <memory>

#include "platform/wide_text_win32.h"

namespace {

struct TLocalFree {
    void operator()(wchar_t** arguments) const noexcept { LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    int count = 0;
    const std::unique_ptr<wchar_t*, TLocalFree> arguments(
        CommandLineToArgvW(GetCommandLineW(), &count));
    if (arguments == nullptr) {
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) {
        result.push_back(WideToUtf8(arguments.get()[i]));
    }
    return result;
}
