/*
 * POSIX side of the child-process helpers. TServerProcess starts its child with posix_spawn, with
 * stdin from /dev/null and both stdout and stderr appended to one file. Reap, a non-blocking or
 * blocking waitpid, is the single place where pid_ is cleared and status_ is set, and Running,
 * Stop, Kill and Wait all go through it. The port helpers open loopback sockets that close when
 * they leave scope.
 */
#include "support/servers/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Closes the descriptor on scope exit. A value of -1 from a failed socket call is never closed.
struct TFd {
    int fd = -1;
    explicit TFd(int value) : fd(value) {}
    ~TFd() {
        if (fd >= 0) {
            close(fd);
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

sockaddr_in LocalAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

TTempFolder::TTempFolder(const std::string& prefix) {
    // mkdtemp replaces the trailing "XXXXXX" in the buffer with a unique suffix and creates the
    // folder.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
}

void TServerProcess::Start(const std::vector<std::string>& argv, const std::string& outputFile) {
    // Stops any earlier child first, so one object never tracks two processes.
    Stop();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Stderr becomes a copy of the output file descriptor. This works because the open action
    // before it has already run.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        // The pointers point into the strings of argv, which outlive the posix_spawn call.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and does no PATH search. It returns an error number
    // instead of setting errno.
    const int result = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(result));
    }
    pid_ = pid;
}

bool TServerProcess::Reap(bool wait) noexcept {
    if (pid_ <= 0) {
        return true;
    }
    int status = 0;
    pid_t done;
    do {
        // Retries a wait that a signal interrupted.
        done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid_) {
        status_ = status;
    }
    // ECHILD means the process is no longer this process's child, so it is treated as ended but
    // status_ keeps its old value.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
        pid_ = -1;
        return true;
    }
    return false;
}

bool TServerProcess::Running() {
    return !Reap(false);
}

void TServerProcess::Stop(std::chrono::milliseconds grace) noexcept {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    // SIGCONT lets a child paused by Pause act on the SIGTERM.
    kill(pid_, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Reap(false)) {
            return;
        }
        // Polls for the exit every 20 ms until the grace time runs out.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill();
}

void TServerProcess::Kill() noexcept {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGKILL);
    // A blocking wait is safe after SIGKILL, because the process cannot ignore it.
    Reap(true);
}

void TServerProcess::Pause() noexcept {
    if (pid_ > 0) {
        kill(pid_, SIGSTOP);
    }
}

void TServerProcess::Resume() noexcept {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
    }
}

int TServerProcess::Wait() noexcept {
    Reap(true);
    // If no child was ever started, status_ is still 0, so the result is 0.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int FreeLocalPort() {
    TFd socketFd(socket(AF_INET, SOCK_STREAM, 0));
    if (socketFd.fd < 0) {
        throw std::runtime_error("socket failed");
    }
    // Port 0 lets the kernel choose. The socket closes on return, so the port is only free at that
    // moment.
    sockaddr_in address = LocalAddress(0);
    socklen_t length = sizeof address;
    if (bind(socketFd.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(socketFd.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("Cannot find a free port");
    }
    return ntohs(address.sin_port);
}

bool LocalPortAccepts(int port) {
    // When socket fails, connect on -1 fails too and the answer is false.
    TFd socketFd(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = LocalAddress(port);
    return connect(socketFd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::string HostPath(const std::string& path) {
    return path;
}

int HostFileMode(const std::string& path) {
    struct stat info {};
    // On a failed stat, the zero-initialised info yields mode 0.
    stat(path.c_str(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

void SetHostFileMode(const std::string& path, int mode) {
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string HostUserName() {
    const passwd* entry = getpwuid(geteuid());
    if (entry == nullptr) {
        throw std::runtime_error("The current user has no name");
    }
    return entry->pw_name;
}

bool HostUserIsRoot() {
    return geteuid() == 0;
}
