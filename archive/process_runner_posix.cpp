#include "archive/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

struct TSpawnActionsDeleter {
    void operator()(posix_spawn_file_actions_t* actions) const noexcept {
        posix_spawn_file_actions_destroy(actions);
        delete actions;
    }
};
using TSpawnActions = std::unique_ptr<posix_spawn_file_actions_t, TSpawnActionsDeleter>;

int StatusToExitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

class TSpawnedProcess final : public TChildProcess {
public:
    explicit TSpawnedProcess(pid_t pid) : pid_(pid) {}
    ~TSpawnedProcess() override {
        if (!exitCode_) {
            Kill();
        }
    }

    std::optional<int> ExitCode() override {
        if (!exitCode_) {
            int status = 0;
            pid_t result;
            do {
                result = waitpid(pid_, &status, WNOHANG);
            } while (result < 0 && errno == EINTR);
            if (result == pid_) {
                exitCode_ = StatusToExitCode(status);
            } else if (result < 0) {
                exitCode_ = -1;  // already reaped elsewhere: nothing left to wait for
            }
        }
        return exitCode_;
    }

    void Kill() override {
        if (exitCode_) {
            return;
        }
        kill(pid_, SIGKILL);
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        exitCode_ = result == pid_ ? StatusToExitCode(status) : -1;
    }

private:
    pid_t pid_;
    std::optional<int> exitCode_;
};

class TPosixSpawnRunner final : public TProcessRunner {
public:
    std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& argv,
                                         const std::string& workingDirectory) override {
        if (argv.empty()) {
            return nullptr;
        }
        TSpawnActions actions(new posix_spawn_file_actions_t);
        if (posix_spawn_file_actions_init(actions.get()) != 0) {
            delete actions.release();
            return nullptr;
        }
        bool ready =
            posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(actions.get(), 1, 2) == 0 &&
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
        if (posix_spawn(&pid, argv.front().c_str(), actions.get(), nullptr, args.data(), environ) !=
            0) {
            return nullptr;
        }
        return std::make_unique<TSpawnedProcess>(pid);
    }
};

}  // namespace

const char kExecutableSuffix[] = "";

TProcessRunner& SystemProcessRunner() {
    static TPosixSpawnRunner runner;
    return runner;
}
