#pragma once
// Starting a child program and watching it: the seam between the archiver and
// the operating system, so a test can stand in its own runner.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TChildProcess {
public:
    // A child still running when its object goes is killed and reaped.
    virtual ~TChildProcess() = default;
    // The exit code once the child has ended, nothing while it runs. A child
    // ended by a signal reads as 128 + the signal number.
    virtual std::optional<int> ExitCode() = 0;
    // Kills the child and waits for it.
    virtual void Kill() = 0;
    // What the child wrote to its standard error (the last kErrorOutputLimit bytes), read
    // along while ExitCode is polled, so the child never waits on a full pipe.
    virtual std::string ErrorOutput() const { return {}; }

    static constexpr std::size_t kErrorOutputLimit = 64 * 1024;
};

class TProcessRunner {
public:
    virtual ~TProcessRunner() = default;
    // Starts argv[0] with the arguments argv (no shell) in the working directory,
    // with the caller's environment, no inherited descriptors, standard input and
    // output on /dev/null and standard error into a pipe (ErrorOutput). Nothing when
    // the program cannot be started.
    virtual std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& argv,
                                                 const std::string& workingDirectory) = 0;
};

// The runner of the platform: posix_spawn, or CreateProcessW with a quoted command line.
TProcessRunner& SystemProcessRunner();

// What the platform's program files end in: "" or ".exe".
extern const char kExecutableSuffix[];
