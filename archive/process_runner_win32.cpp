/*
 * Starts a child program on Windows with CreateProcessW and follows it until it ends. Start turns
 * argv into one quoted command line, gives the child NUL for input and output and a pipe for
 * standard error, and limits inheritance to those two handles. TWindowsProcess then owns the
 * process handle and the pipe's read end. ExitCode and Kill drain the pipe as they go, and the
 * destructor kills a child still running.
 */
#include "archive/process_runner.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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
        // An argument holding a space, tab, slash, backslash, colon, '*' or '?' is quoted, with
        // its slashes turned into backslashes, so "a" and "-ttar" stay bare; the text goes from
        // UTF-8 to wide only after that.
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

struct TAttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const noexcept {
        DeleteProcThreadAttributeList(list);
    }
};

class TWindowsProcess final : public TChildProcess {
public:
    TWindowsProcess(HANDLE process, THandle errorPipe)
        : process_(process), errorPipe_(std::move(errorPipe)) {}
    ~TWindowsProcess() override {
        if (!exitCode_) {
            Kill();
        }
    }

    std::string ErrorOutput() const override { return errorOutput_; }

    std::optional<int> ExitCode() override {
        DrainErrorPipe();
        if (!exitCode_) {
            DWORD code = 0;
            // GetExitCodeProcess reports STILL_ACTIVE while the child runs, but a child can also
            // exit with that very code, so a zero-timeout wait on the handle tells the two apart;
            // a failed query counts as ended with -1.
            if (!GetExitCodeProcess(process_.get(), &code)) {
                exitCode_ = -1;
            } else if (code != STILL_ACTIVE ||
                       WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) {
                exitCode_ = static_cast<int>(code);
            }
            if (exitCode_) {
                DrainErrorPipe();  // what the child wrote just before it ended
            }
        }
        return exitCode_;
    }

    void Kill() override {
        if (exitCode_) {
            return;
        }
        TerminateProcess(process_.get(), 0);
        // The wait makes the exit code final before it is read; if the query fails, the child
        // still counts as ended, with -1.
        WaitForSingleObject(process_.get(), INFINITE);
        DWORD code = 0;
        exitCode_ = GetExitCodeProcess(process_.get(), &code) ? static_cast<int>(code) : -1;
        DrainErrorPipe();
    }

private:
    // Reads what the pipe holds now (it never blocks), keeping the last bytes.
    void DrainErrorPipe() {
        while (errorPipe_) {
            DWORD available = 0;
            // Peeking first tells how much is waiting, so the ReadFile below asks for at most that
            // and does not block on an empty pipe.
            if (!PeekNamedPipe(errorPipe_.get(), nullptr, 0, nullptr, &available, nullptr)) {
                errorPipe_.reset();  // broken: the child's end is closed and all was read
                return;
            }
            if (available == 0) {
                return;
            }
            char buffer[4096];
            DWORD count = 0;
            if (!ReadFile(errorPipe_.get(), buffer,
                          std::min<DWORD>(available, static_cast<DWORD>(sizeof buffer)), &count,
                          nullptr) ||
                count == 0) {
                errorPipe_.reset();
                return;
            }
            errorOutput_.append(buffer, count);
            // Only the newest kErrorOutputLimit bytes stay, as in the POSIX runner: older bytes
            // are erased from the front.
            if (errorOutput_.size() > kErrorOutputLimit) {
                errorOutput_.erase(0, errorOutput_.size() - kErrorOutputLimit);
            }
        }
    }

    THandle process_;
    THandle errorPipe_;
    std::string errorOutput_;
    std::optional<int> exitCode_;
};

class TCreateProcessRunner final : public TProcessRunner {
public:
    std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& argv,
                                         const std::string& workingDirectory) override {
        if (argv.empty()) {
            return nullptr;
        }
        // CreateProcessW may write into its command line buffer, so the string is kept non-const
        // and passed through data().
        std::wstring commandLine = CommandLineOf(argv);
        const std::wstring directory = Utf8ToWide(workingDirectory);

        // Standard error into a pipe, input and output to NUL: the only handles the child
        // inherits.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        // Both ends come out inheritable; the read end's flag is cleared below, so the child holds
        // only the write end.
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
            return nullptr;
        }
        THandle errorPipe(readEnd);
        THandle childEnd(writeEnd);
        const HANDLE nulHandle =
            CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inheritable, OPEN_EXISTING, 0, nullptr);
        if (nulHandle == INVALID_HANDLE_VALUE ||
            !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
            if (nulHandle != INVALID_HANDLE_VALUE) {
                CloseHandle(nulHandle);
            }
            return nullptr;
        }
        THandle nul(nulHandle);
        SIZE_T listSize = 0;
        // This first call only reports the size the list needs, and it is expected to fail.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
        std::vector<char> listStorage(listSize);
        auto* rawList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
        if (!InitializeProcThreadAttributeList(rawList, 1, 0, &listSize)) {
            return nullptr;
        }
        // Declared after listStorage, so DeleteProcThreadAttributeList runs before its storage is
        // freed.
        std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, TAttributeListDeleter> list(rawList);
        // CreateProcessW is told to inherit handles, but this list limits inheritance to NUL and
        // the pipe's write end, so no other inheritable handle of this process reaches the child.
        HANDLE inherited[] = {nul.get(), childEnd.get()};
        if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                       sizeof inherited, nullptr, nullptr)) {
            return nullptr;
        }
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        startup.StartupInfo.wShowWindow = SW_HIDE;
        startup.StartupInfo.hStdInput = nul.get();
        startup.StartupInfo.hStdOutput = nul.get();
        startup.StartupInfo.hStdError = childEnd.get();
        startup.lpAttributeList = list.get();
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                            NORMAL_PRIORITY_CLASS | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                            &process)) {
            return nullptr;
        }
        // Only the process handle is kept. childEnd and nul close as Start returns, which leaves
        // the child holding the only write end, so the pipe breaks when the child ends.
        CloseHandle(process.hThread);
        return std::make_unique<TWindowsProcess>(process.hProcess, std::move(errorPipe));
    }
};

}  // namespace

const char kExecutableSuffix[] = ".exe";

TProcessRunner& SystemProcessRunner() {
    static TCreateProcessRunner runner;
    return runner;
}
