#pragma once
// Child processes, ports and folders for the test servers. The servers are Linux
// programs also for the Windows build, whose tests run under Wine: there a child
// process is a Linux process and paths handed to it go through HostPath.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A folder under the system's temporary folder, removed with everything in it.
class TTempFolder {
public:
    explicit TTempFolder(const std::string& prefix = "ostrel");
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // Absolute path without a trailing '/'.
    const std::string& Path() const noexcept { return path_; }

private:
    std::string path_;
};

// A process started without a shell (on Windows: by a Linux shell that only records
// its pid and exit status beside the output file); its stdout and stderr go to a file.
class TServerProcess {
public:
    TServerProcess() = default;
    ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    void Start(const std::vector<std::string>& argv, const std::string& outputFile);
    bool Running();
    // SIGTERM, then SIGKILL when it has not ended within the grace time.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) noexcept;
    // SIGKILL at once: the server vanishes in the middle of whatever it does.
    void Kill() noexcept;
    // SIGSTOP / SIGCONT: the process keeps its sockets open but stops answering.
    void Pause() noexcept;
    void Resume() noexcept;
    // Waits for the end; the exit code, or -1 when it ended by a signal.
    int Wait() noexcept;
    pid_t Pid() const noexcept { return pid_; }

private:
    bool Reap(bool wait) noexcept;

    pid_t pid_ = -1;
    int status_ = 0;
    // Windows: the output file, beside which the shell writes ".pid" and ".exit".
    std::string state_;
};

// Runs a program to its end; throws with its output when it fails.
void RunProgram(const std::vector<std::string>& argv);
// The same, returning what it wrote.
std::string RunProgramForOutput(const std::vector<std::string>& argv);

// The path as the child processes see it: the same path on Linux, the Unix path of a
// Windows path under Wine.
std::string HostPath(const std::string& path);

// The Unix mode bits (07777) of a file as the servers see it, and a change of them.
int HostFileMode(const std::string& path);
void SetHostFileMode(const std::string& path, int mode);

// The name of the user the servers run as.
std::string HostUserName();

// Whether the servers run as root (sshd then needs its privilege separation folder).
bool HostUserIsRoot();

// A port of 127.0.0.1 that nothing listens on at the moment of asking.
int FreeLocalPort();

// True when 127.0.0.1:port accepts a connection now.
bool LocalPortAccepts(int port);

// True once 127.0.0.1:port accepts a connection within the time given.
bool WaitForLocalPort(int port, TServerProcess& server, std::chrono::milliseconds limit);

// The whole content of a file, or an empty text.
std::string ReadWholeFile(const std::string& path);
