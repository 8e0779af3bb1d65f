/*
 * Starts a child program on POSIX systems through posix_spawn and follows it until it ends. Start
 * builds the spawn actions and a pipe for standard error, then gives the pid and the pipe's read
 * end to TSpawnedProcess, which owns both. The caller polls ExitCode, which drains the pipe and
 * reaps the child without blocking. Kill, or the destructor while the child still runs, kills the
 * child and waits for it.
 */
#include "archive/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

extern char** environ;

namespace {

struct TSpawnActionsDeleter {
    void operator()(posix_spawn_file_actions_t* actions) const noexcept {
        posix_spawn_file_actions_destroy(actions);
        delete actions;
    }
};
using TSpawnActions = std::unique_ptr<posix_spawn_file_actions_t, TSpawnActionsDeleter>;

// A normal exit gives its own code and a signal gives 128 plus the signal, so SIGKILL (9) reads as
// 137; any other status gives -1.
int StatusToExitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// An owned file descriptor.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~TDescriptor() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

class TSpawnedProcess final : public TChildProcess {
public:
    TSpawnedProcess(pid_t pid, TDescriptor errorPipe)
        : pid_(pid), errorPipe_(std::move(errorPipe)) {}
    // A child not yet seen to end is killed and reaped here, so dropping the object does not leave
    // it running or unreaped.
    ~TSpawnedProcess() override {
        if (!exitCode_) {
            Kill();
        }
    }

    std::string ErrorOutput() const override { return errorOutput_; }

    std::optional<int> ExitCode() override {
        // Draining on every poll keeps the pipe from filling up, which would block a child writing
        // to its standard error.
        DrainErrorPipe();
        if (!exitCode_) {
            int status = 0;
            pid_t result;
            do {
                // With WNOHANG the call returns 0 while the child runs, leaving exitCode_ empty so
                // the caller polls again; an interrupted call is retried.
                result = waitpid(pid_, &status, WNOHANG);
            } while (result < 0 && errno == EINTR);
            if (result == pid_) {
                exitCode_ = StatusToExitCode(status);
            } else if (result < 0) {
                exitCode_ = -1;  // already reaped elsewhere: nothing left to wait for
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
        // SIGKILL cannot be caught, so the blocking wait after it returns once the child is gone;
        // a failed wait still records -1, so the child counts as ended.
        kill(pid_, SIGKILL);
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        exitCode_ = result == pid_ ? StatusToExitCode(status) : -1;
        DrainErrorPipe();
    }

private:
    // Reads what the pipe holds now (it never blocks), keeping the last bytes.
    void DrainErrorPipe() {
        if (!errorPipe_) {
            return;
        }
        char buffer[4096];
        for (;;) {
            // The read end is non-blocking, so an empty pipe gives -1 with EAGAIN and ends the
            // loop instead of waiting.
            const ssize_t count = read(errorPipe_.get(), buffer, sizeof buffer);
            if (count > 0) {
                errorOutput_.append(buffer, static_cast<std::size_t>(count));
                if (errorOutput_.size() > kErrorOutputLimit) {
                    // Only the newest kErrorOutputLimit bytes stay: with 64 KiB held and 4096 more
                    // read, the first 4096 are dropped.
                    errorOutput_.erase(0, errorOutput_.size() - kErrorOutputLimit);
                }
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count == 0) {
                errorPipe_.reset();  // the child and all that inherited the pipe are gone
            }
            return;
        }
    }

    pid_t pid_;
    TDescriptor errorPipe_;
    std::string errorOutput_;
    std::optional<int> exitCode_;
};

class TPosixSpawnRunner final : public TProcessRunner {
public:
    std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& argv,
                                         const std::string& workingDirectory) override {
        if (argv.empty()) {
            return nullptr;
        }
        // The actions live on the heap under TSpawnActions, so every return below destroys them.
        TSpawnActions actions(new posix_spawn_file_actions_t);
        if (posix_spawn_file_actions_init(actions.get()) != 0) {
            // Init failed, so the block is freed without the destroy call the deleter would make.
            delete actions.release();
            return nullptr;
        }
        int pipeEnds[2];
        // Both ends are close-on-exec, so neither reaches the child as it is; the dup2 to
        // descriptor 2 gives the child its own copy, without that flag.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            return nullptr;
        }
        TDescriptor readEnd(pipeEnds[0]);
        TDescriptor writeEnd(pipeEnds[1]);
        // The child gets /dev/null on standard input and output, the pipe's write end as standard
        // error, and nothing from descriptor 3 up; an empty working directory keeps the caller's.
        bool ready =
            fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == 0 &&
            posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) == 0;
        if (ready && !workingDirectory.empty()) {
            ready =
                posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str()) == 0;
        }
        if (!ready) {
            return nullptr;
        }
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        pid_t pid = 0;
        // argv[0] is taken as a path as given, with no PATH search, and the child gets this
        // process's environ; on failure both pipe ends and the actions are released as their
        // owners leave scope.
        if (posix_spawn(&pid, argv.front().c_str(), actions.get(), nullptr, args.data(), environ) !=
            0) {
            return nullptr;
        }
        writeEnd.reset();  // the child holds the only write end: its end is the pipe's end
        return std::make_unique<TSpawnedProcess>(pid, std::move(readEnd));
    }
};

}  // namespace

const char kExecutableSuffix[] = "";

TProcessRunner& SystemProcessRunner() {
    static TPosixSpawnRunner runner;
    return runner;
}
