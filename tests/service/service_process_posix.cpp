/*
 * Runs the built service as a child process inside a throwaway folder that holds its own copy of
 * the executable, its configuration and its logs. TServiceFolder creates that folder and deletes
 * it afterwards. TServiceProcess spawns the copy with stdout and stderr sent to numbered files in
 * the folder. The child's environment is inherited from the test minus NOTIFY_SOCKET and
 * JOURNAL_STREAM, then overridden by the caller. WaitFor polls for the exit and only then reads
 * both files, and the destructor kills and reaps a child nobody saw end; TNotifySocket drains
 * datagrams without blocking.
 */
#include "service/service_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ostrel_test {

namespace fs = std::filesystem;

TServiceFolder::TServiceFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so after the call `pattern` holds the name of
    // the folder it created.
    std::string pattern = (fs::temp_directory_path() / "ostrel-service-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    fs::copy_file(OSTREL_SERVICE_EXECUTABLE, Executable());
}

TServiceFolder::~TServiceFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void TServiceFolder::WriteConfig(
    const std::string& instance,
    const std::vector<std::pair<std::string, std::string>>& values) const {
    std::ofstream out(path_ / ("BrovikSrv" + instance + ".conf"), std::ios::binary);
    for (const auto& [key, value] : values) {
        out << key << '=' << value << "\r\n";
    }
}

std::vector<std::string> TServiceFolder::LogFileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        const std::string name = entry.path().filename().string();
        // The length check leaves out a file named just ".log"; names are then sorted by byte
        // value.
        if (name.size() > 4 && name.ends_with(".log")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TServiceFolder::LogText(const std::string& prefix) const {
    std::string text;
    for (const std::string& name : LogFileNames()) {
        if (name.starts_with(prefix)) {
            text += ReadFile(path_ / name);
        }
    }
    return text;
}

TServiceProcess::TServiceProcess(const TServiceFolder& folder,
                                 const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment) {
    // Each process started by this test binary gets its own number, so several processes sharing
    // one folder keep separate stdout-N and stderr-N files.
    static int counter = 0;
    ++counter;
    outPath_ = folder.Path() / ("stdout-" + std::to_string(counter) + ".txt");
    errPath_ = folder.Path() / ("stderr-" + std::to_string(counter) + ".txt");

    std::vector<std::string> argvText{folder.Executable().string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers point into argvText, which must stay alive until posix_spawn returns; argv[0]
    // is also the path spawned.
    for (std::string& text : argvText) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    // Later writes win: an entry without '=' is dropped, the two systemd variables are removed,
    // then each caller value replaces or adds a key, so a test passing NOTIFY_SOCKET gets its own
    // socket rather than the runner's.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    merged.erase("NOTIFY_SOCKET");
    merged.erase("JOURNAL_STREAM");
    for (const auto& [key, value] : environment) {
        merged[key] = value;
    }
    // The stderr file is created and truncated before the spawn so its device and inode are known;
    // the child later reopens this same file without truncating it.
    const int errFd = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct stat errInfo {};
    if (errFd < 0 || fstat(errFd, &errInfo) != 0) {
        throw std::runtime_error("cannot create " + errPath_.string());
    }
    close(errFd);
    // The placeholder becomes "device:inode", e.g. st_dev 2049 and st_ino 131 give "2049:131";
    // try_emplace keeps an OSTREL_TEST_JOURNAL the caller set.
    if (merged.count("JOURNAL_STREAM") && merged["JOURNAL_STREAM"] == kJournalStreamOfStderr) {
        merged["JOURNAL_STREAM"] =
            std::to_string(errInfo.st_dev) + ":" + std::to_string(errInfo.st_ino);
        // The file stands for the journal: the lines meant for journald come here too.
        merged.try_emplace("OSTREL_TEST_JOURNAL", "stderr");
    }
    std::vector<std::string> envText;
    for (const auto& [key, value] : merged) {
        envText.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout is opened fresh in the child; stderr opens the file made above with O_WRONLY only, so
    // it stays the inode named in JOURNAL_STREAM.
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With POSIX_SPAWN_SETSIGMASK and an empty set the child starts with no blocked signals,
    // whatever mask the spawning thread has, so signals sent through Signal are not held back.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int result = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
}

TServiceProcess::~TServiceProcess() {
    // A child WaitFor never saw end is killed and reaped so no zombie is left behind.
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void TServiceProcess::Signal(int signal) const {
    kill(pid_, signal);
}

std::optional<TProcessResult> TServiceProcess::WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs; polling every 20 ms goes on until it is reaped
        // or the deadline passes. A child ended by a signal keeps exitCode -1 and gets the signal
        // number.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            TProcessResult result;
            if (WIFEXITED(status)) {
                result.exitCode = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                result.signal = WTERMSIG(status);
            }
            result.out = ReadFile(outPath_);
            result.err = ReadFile(errPath_);
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TProcessResult RunService(const TServiceFolder& folder, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit,
                          const std::map<std::string, std::string>& environment) {
    TServiceProcess process(folder, arguments, environment);
    if (auto result = process.WaitFor(limit)) {
        return *result;
    }
    // Past the limit the child is killed and given ten seconds more; if even that yields nothing,
    // the result is the default one with exitCode -1 and signal 0.
    process.Signal(SIGKILL);
    auto result = process.WaitFor(std::chrono::seconds(10));
    return result.value_or(TProcessResult{});
}

TNotifySocket::TNotifySocket(const fs::path& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind " + path_.string());
    }
}

TNotifySocket::~TNotifySocket() {
    close(fd_);
}

std::vector<std::string> TNotifySocket::Messages() {
    char buffer[4096];
    for (;;) {
        // Each recv takes one whole datagram of up to 4096 bytes without blocking; a return of
        // zero or less ends the drain. Messages accumulate, so each call returns everything
        // received so far.
        const ssize_t size = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (size <= 0) {
            return messages_;
        }
        messages_.emplace_back(buffer, static_cast<size_t>(size));
    }
}

}  // namespace ostrel_test
