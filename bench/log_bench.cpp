// The cost of the service log at its default level: a million FINEST lines (one per
// exported item) through TSrvLog into a daily file. Uses only Open and Write, so the same
// source measures any version of the log.
//
//   log_bench [lines]      (default 1000000)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "log/srv_log.h"
#include "platform/instance_home.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Measure(long lines) {
    const fs::path home = fs::temp_directory_path() / "ostrel-log-bench";
    fs::remove_all(home);
    fs::create_directories(home);
    SetInstanceHome(home.string());
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        TSrvLog log;
        log.Open("", TSrvLog::kFilePerDay, "B", -1, -1);
        for (long i = 0; i < lines; ++i) {
            log.Write(FINEST, "Pozycja " + std::to_string(i) +
                                  ": paragon 2024-03-05 14:07:09 kasa 3, towar 1234, ilość 2");
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("%ld FINEST lines: %.2f s wall-clock, %.2f s CPU, %.0f lines/s\n", lines, seconds,
                cpu, static_cast<double>(lines) / seconds);
    fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    Measure(lines);
    return 0;
}
