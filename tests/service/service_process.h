#pragma once
// The built OstrelService run as a process from a folder of its own, so that its
// configuration and logs beside the executable belong to one test.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel_test {

// A temporary folder holding a copy of the executable (a copy, because the
// program finds its folder through /proc/self/exe, which resolves symlinks).
class TServiceFolder {
public:
    TServiceFolder();
    ~TServiceFolder();
    TServiceFolder(const TServiceFolder&) = delete;
    TServiceFolder& operator=(const TServiceFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path Executable() const { return path_ / "OstrelService"; }

    // Writes BrovikSrv<instance>.conf with CR LF lines.
    void WriteConfig(const std::string& instance,
                     const std::vector<std::pair<std::string, std::string>>& values) const;
    // The text of every log file whose name starts with `prefix` (oldest name first).
    std::string LogText(const std::string& prefix = "Service") const;
    std::vector<std::string> LogFileNames() const;

private:
    std::filesystem::path path_;
};

struct TProcessResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// The JOURNAL_STREAM value that makes the process take its stderr for the journal:
// the variable then names the device and inode of the stderr file, as systemd does.
// Lines meant for journald go to the file as well (OSTREL_TEST_JOURNAL=stderr) unless the
// environment names OSTREL_TEST_JOURNAL itself.
constexpr const char* kJournalStreamOfStderr = "<stderr>";

// A running OstrelService; killed with SIGKILL when still running at destruction.
class TServiceProcess {
public:
    TServiceProcess(const TServiceFolder& folder, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {});
    ~TServiceProcess();
    TServiceProcess(const TServiceProcess&) = delete;
    TServiceProcess& operator=(const TServiceProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // The result once the process ended, or nothing when it runs past the limit.
    std::optional<TProcessResult> WaitFor(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    bool ended_ = false;
};

// Runs to the end (SIGKILL after the limit) and returns the result.
TProcessResult RunService(const TServiceFolder& folder, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit = std::chrono::seconds(30),
                          const std::map<std::string, std::string>& environment = {});

// A socket standing in for systemd's NOTIFY_SOCKET: collects what the service sends.
class TNotifySocket {
public:
    explicit TNotifySocket(const std::filesystem::path& path);
    ~TNotifySocket();
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    std::string Path() const { return path_.string(); }
    // Every message received so far, oldest first.
    std::vector<std::string> Messages();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<std::string> messages_;
};

// Polls `condition` every 50 ms until it holds or the limit passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

std::string ReadFile(const std::filesystem::path& path);

// How often `part` stands in `text`, overlapping runs counted.
size_t Occurrences(const std::string& text, const std::string& part);

}  // namespace ostrel_test
