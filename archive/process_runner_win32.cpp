#include "archive/process_runner.h"

#include <windows.h>

#include <algorithm>

#include "platform/wide_text_win32.h"

namespace {

struct THandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using THandle = std::unique_ptr<void, THandleCloser>;

// The program and every argument that names a path go in double quotes with
// backslashes; switches and commands stay bare: "C:\7-Zip\7z" a -ttar "C:\x.tar" "C:\x.*".
std::wstring CommandLineOf(const std::vector<std::string>& argv) {
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        std::string argument = argv[i];
        const bool quoted = i == 0 || argument.find_first_of(" \t/\\:*?") != std::string::npos;
        if (quoted) {
            std::replace(argument.begin(), argument.end(), '/', '\\');
        }
        if (i > 0) {
            line += L' ';
        }
        line += quoted ? L"\"" + Utf8ToWide(argument) + L"\"" : Utf8ToWide(argument);
    }
    return line;
}

class TWindowsProcess final : public TChildProcess {
public:
    explicit TWindowsProcess(HANDLE process) : process_(process) {}
    ~TWindowsProcess() override {
        if (!exitCode_) {
            Kill();
        }
    }

    std::optional<int> ExitCode() override {
        if (!exitCode_) {
            DWORD code = 0;
            if (!GetExitCodeProcess(process_.get(), &code)) {
                exitCode_ = -1;
            } else if (code != STILL_ACTIVE ||
                       WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) {
                exitCode_ = static_cast<int>(code);
            }
        }
        return exitCode_;
    }

    void Kill() override {
        if (exitCode_) {
            return;
        }
        TerminateProcess(process_.get(), 0);
        WaitForSingleObject(process_.get(), INFINITE);
        DWORD code = 0;
        exitCode_ = GetExitCodeProcess(process_.get(), &code) ? static_cast<int>(code) : -1;
    }

private:
    THandle process_;
    std::optional<int> exitCode_;
};

class TCreateProcessRunner final : public TProcessRunner {
public:
    std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& argv,
                                         const std::string& workingDirectory) override {
        if (argv.empty()) {
            return nullptr;
        }
        std::wstring commandLine = CommandLineOf(argv);
        const std::wstring directory = Utf8ToWide(workingDirectory);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                            NORMAL_PRIORITY_CLASS, nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
            return nullptr;
        }
        CloseHandle(process.hThread);
        return std::make_unique<TWindowsProcess>(process.hProcess);
    }
};

}  // namespace

const char kExecutableSuffix[] = ".exe";

TProcessRunner& SystemProcessRunner() {
    static TCreateProcessRunner runner;
    return runner;
}
