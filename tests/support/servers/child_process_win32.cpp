// Under Wine, CreateProcessW starts a Linux program as a Linux process but gives no
// handle to it. A small shell starts the program in the background, writes its pid
// beside the output file, waits for it and writes its exit status there too; signals
// go to that pid through kill, and /proc tells when a stop has taken effect.

#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/wide_text_win32.h"
#include "support/servers/child_process.h"
#include "support/temp_directory.h"

namespace {

// Every Linux-side command runs through this shell.
constexpr const char* Shell = "/bin/sh";
// The child's output is appended to the file, the pid and the exit status are written
// under temporary names and renamed, so a reader never sees half a number.
constexpr const char* StartScript =
    "out=$1; shift; exec </dev/null >>\"$out\" 2>&1; \"$@\" & child=$!; "
    "echo $child >\"$out.pid-new\" && mv \"$out.pid-new\" \"$out.pid\"; wait $child; "
    "echo $? >\"$out.exit-new\" && mv \"$out.exit-new\" \"$out.exit\"";
// Time between checks in WaitUntil.
constexpr auto PollStep = std::chrono::milliseconds(10);
// How long Start waits for the pid file.
constexpr auto StartLimit = std::chrono::seconds(20);
// How long Pause and Resume wait for /proc to show the new state.
constexpr auto SignalLimit = std::chrono::seconds(10);

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& argument) {
    // A non-empty argument without blanks or quotes passes unchanged. An empty argument still gets
    // quotes, so it stays a separate argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        // Backslashes are counted and only written out when it is known what follows them.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each backslash is doubled and one more escapes the quote, so `a\"b`
        // becomes `"a\\\"b"`. Before any other character, they stay as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes at the end are doubled so they do not escape the closing quote, for example
    // `C:\d x\` becomes `"C:\d x\\"`.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Starts a Linux program; nothing is known of it afterwards.
void Launch(const std::vector<std::string>& argv) {
    std::wstring commandLine;
    for (const auto& argument : argv) {
        // Arguments are joined with single spaces, each quoted by the rule above.
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Utf8ToWide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(Utf8ToWide(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
        throw std::runtime_error("Cannot start " + argv[0] + ": error " +
                                 std::to_string(GetLastError()));
    }
    // The handles are closed at once because Wine gives no usable handle to the Linux process.
    if (info.hProcess != nullptr) {
        CloseHandle(info.hProcess);
    }
    if (info.hThread != nullptr) {
        CloseHandle(info.hThread);
    }
}

using TWineFileName = char*(CDECL*)(const wchar_t*);

std::string UnixFileName(const std::string& path) {
    // The Wine export is looked up once, on the first call, and kept in a function-local static.
    static const auto convert = reinterpret_cast<TWineFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) {
        throw std::runtime_error("The test servers need Wine (wine_get_unix_file_name)");
    }
    char* unixName = convert(Utf8ToWide(path).c_str());
    if (unixName == nullptr) {
        throw std::runtime_error("No Unix path for " + path);
    }
    std::string result = unixName;
    // The returned name is freed from the process heap after it is copied.
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

bool ReadNumber(const std::string& path, long& value) {
    const std::string text = ReadWholeFile(path);
    // An empty text, which is also what a missing file gives, and a text without its final newline
    // both count as no number yet. echo always ends the line.
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    value = std::stol(text);
    return true;
}

// The state letter of /proc/PID/stat ('T' stopped, 'Z' ended), or 0 when it is gone.
char ProcessState(pid_t pid) {
    // Wine's Z: drive shows the Unix root.
    const std::string stat = ReadWholeFile("Z:/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses can itself contain ')' or spaces, so the search starts from
    // the last ')'. The state letter sits two characters after it, as in "42 (sh) T ...".
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before each sleep, so a condition that already holds returns true
    // at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(PollStep);
    }
    return true;
}

// A signal to a process that has ended already is no error here.
void Signal(pid_t pid, const char* name) {
    // The signal name and the pid reach kill as $1 and $2, with "sh" as $0, so neither is parsed
    // as script text. Launch does not wait, so the signal arrives some time later.
    Launch({Shell, "-c", "kill -s \"$1\" \"$2\" 2>/dev/null", "sh", name, std::to_string(pid)});
}

struct TWinsock {
    TWinsock() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("WSAStartup failed");
        }
    }
    ~TWinsock() { WSACleanup(); }
};

void NeedWinsock() {
    // A function-local static starts Winsock once, on first use, and cleans up when the program
    // exits.
    static TWinsock winsock;
}

struct TSocket {
    SOCKET handle;
    // When socket fails, handle stays INVALID_SOCKET. FreeLocalPort checks for that, and a connect
    // in LocalPortAccepts fails on it.
    TSocket() {
        NeedWinsock();
        handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    }
    ~TSocket() {
        if (handle != INVALID_SOCKET) {
            closesocket(handle);
        }
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
};

sockaddr_in LocalAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

TTempFolder::TTempFolder(const std::string& prefix) {
    path_ = MakeTempDirectory(prefix).string();
}

void TServerProcess::Start(const std::vector<std::string>& argv, const std::string& outputFile) {
    Stop();
    // state_ is the Windows path of the output file. The .pid and .exit files go beside it.
    state_ = outputFile;
    for (const char* suffix : {".pid", ".exit"}) {
        std::error_code error;
        // Removes the files of an earlier run, so a stale pid or exit status is never read.
        std::filesystem::remove(state_ + suffix, error);
    }
    // The shell gets the output file as a Unix path, because it opens the file itself.
    std::vector<std::string> command = {Shell, "-c", StartScript, "sh", HostPath(outputFile)};
    command.insert(command.end(), argv.begin(), argv.end());
    Launch(command);
    long pid = -1;
    // Start only returns once the shell has published the program's pid.
    if (!WaitUntil([&] { return ReadNumber(state_ + ".pid", pid); }, StartLimit)) {
        throw std::runtime_error("Cannot start " + argv[0] + ": " + ReadWholeFile(outputFile));
    }
    pid_ = static_cast<pid_t>(pid);
}

bool TServerProcess::Reap(bool wait) noexcept {
    if (pid_ <= 0) {
        return true;
    }
    // The status file is parsed with std::stol, and that can throw. The lambda turns such an error
    // into "not ended yet", so Reap can stay noexcept.
    long status = 0;
    auto ended = [&] {
        try {
            return ReadNumber(state_ + ".exit", status);
        } catch (const std::exception&) {
            return false;
        }
    };
    // The blocking wait is bounded at 24 hours by WaitUntil.
    if (wait ? !WaitUntil(ended, std::chrono::hours(24)) : !ended()) {
        return false;
    }
    // The shell's $? is 128 + the signal for a program a signal ended.
    status_ = static_cast<int>(status);
    pid_ = -1;
    return true;
}

bool TServerProcess::Running() {
    return !Reap(false);
}

void TServerProcess::Stop(std::chrono::milliseconds grace) noexcept {
    if (pid_ <= 0) {
        return;
    }
    try {
        // Signal can throw from Launch, and Stop is noexcept, so errors are swallowed and the
        // grace wait still follows.
        Signal(pid_, "TERM");
        Signal(pid_, "CONT");
    } catch (const std::exception&) {
    }
    if (!WaitUntil([&] { return Reap(false); }, grace)) {
        Kill();
    }
}

void TServerProcess::Kill() noexcept {
    if (pid_ <= 0) {
        return;
    }
    try {
        Signal(pid_, "KILL");
    } catch (const std::exception&) {
    }
    Reap(true);
}

void TServerProcess::Pause() noexcept {
    if (pid_ <= 0) {
        return;
    }
    try {
        Signal(pid_, "STOP");
    } catch (const std::exception&) {
    }
    const pid_t pid = pid_;
    // Waits until the process shows as stopped, a zombie, or gone.
    WaitUntil(
        [pid] {
            const char state = ProcessState(pid);
            return state == 'T' || state == 'Z' || state == 0;
        },
        SignalLimit);
}

void TServerProcess::Resume() noexcept {
    if (pid_ <= 0) {
        return;
    }
    try {
        Signal(pid_, "CONT");
    } catch (const std::exception&) {
    }
    const pid_t pid = pid_;
    // Any state other than 'T' counts as running again, including 0 when the process is gone.
    WaitUntil([pid] { return ProcessState(pid) != 'T'; }, SignalLimit);
}

int TServerProcess::Wait() noexcept {
    Reap(true);
    // Every value from 128 upward gives -1.
    return status_ < 128 ? status_ : -1;
}

int FreeLocalPort() {
    TSocket socketHandle;
    sockaddr_in address = LocalAddress(0);
    int length = sizeof address;
    if (socketHandle.handle == INVALID_SOCKET ||
        bind(socketHandle.handle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(socketHandle.handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("Cannot find a free port");
    }
    return ntohs(address.sin_port);
}

bool LocalPortAccepts(int port) {
    TSocket socketHandle;
    const sockaddr_in address = LocalAddress(port);
    return connect(socketHandle.handle, reinterpret_cast<const sockaddr*>(&address),
                   sizeof address) == 0;
}

std::string HostPath(const std::string& path) {
    return UnixFileName(path);
}

int HostFileMode(const std::string& path) {
    // stat prints the mode in octal, such as "644\n". Base 8 gives 420, and the trailing newline
    // is ignored.
    return std::stoi(RunProgramForOutput({"/usr/bin/stat", "-c", "%a", HostPath(path)}), nullptr,
                     8);
}

void SetHostFileMode(const std::string& path, int mode) {
    char octal[8];
    // %o writes the mode in octal, so 0644 becomes "644". Eight characters hold anything up to
    // 07777.
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
    RunProgram({"/bin/chmod", octal, HostPath(path)});
}

std::string HostUserName() {
    std::string name = RunProgramForOutput({"/usr/bin/id", "-un"});
    // Removes the line ending that id prints.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name;
}

bool HostUserIsRoot() {
    // Only output that is exactly "0\n" counts as root.
    return RunProgramForOutput({"/usr/bin/id", "-u"}) == "0\n";
}
