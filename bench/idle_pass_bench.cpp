// A -once pass with nothing to do: the back office holds only days already exported and
// the export folder is empty. Runs the program that many times in a row and prints the
// median, the fastest and the slowest wall-clock time of a whole process.
//
//   idle_pass_bench [runs]      (default 21)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/backoffice_generator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the program with the arguments; its exit status, -1 when it did not end normally.
int Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{OSTREL_SERVICE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DaysAgo(int days) {
    const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm parts{};
    localtime_r(&then, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    const fs::path work = fs::temp_directory_path() / "ostrel-idle-pass-bench";
    fs::remove_all(work);
    const fs::path home = work / "home";
    const fs::path exportFolder = home / "eksport";
    fs::create_directories(exportFolder);

    TGeneratorOptions options;
    options.output = (work / "backoffice.db").string();
    options.startDate = DaysAgo(8);
    options.days = 7;
    options.receiptsPerDay = 20;
    GenerateBackOffice(options);
    const std::string ini = (work / "odbc.ini").string();
    WriteOdbcDataSource(ini, "OstrelIdlePassBench", options.output);
    setenv("ODBCINI", ini.c_str(), 1);
    // A server nobody listens on: the first pass exports every day, then its files are
    // removed, so that the passes measured have nothing to send either.
    std::ofstream(home / "BrovikSrvB.conf", std::ios::binary)
        << "NazwaPolaczenia=OstrelIdlePassBench\r\nUzytkownik=bench\r\nKatalogEksp="
        << exportFolder.string() << "\r\nFtpHost=127.0.0.1\r\nFtpPort=9\r\nFtpTimeout=1000\r\n";

    const std::vector<std::string> once{"-home=" + home.string(), "-n=B", "-once"};
    Run(once);
    for (const auto& entry : fs::directory_iterator(exportFolder)) {
        fs::remove(entry.path());
    }

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int status = Run(once);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (status != 0) {
            std::fprintf(stderr, "pass %d ended with status %d\n", i + 1, status);
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf(
        "-once with nothing to do, %d runs: median %.3f s, fastest %.3f s, slowest %.3f s\n", runs,
        seconds[seconds.size() / 2], seconds.front(), seconds.back());
    fs::remove_all(work);
    return 0;
}
