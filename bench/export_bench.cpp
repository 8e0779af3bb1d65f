// Export benchmark: one period of about a million receipt items, exported through the
// engine over the SQLite ODBC driver, against the sqlite3 command-line program writing
// the same receipt join as tab-separated text.
//
//   export_bench [items]      (default 1000000)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/srv_config.h"
#include "export/eksporter.h"
#include "platform/business.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/database_dialect.h"
#include "tools/backoffice_generator.h"

extern char** environ;

namespace {

// Drops every line but notes when the files start, to split extraction from writing.
class TSilentLog : public TLogSink {
public:
    void Write(int, const std::string& text) override {
        if (text == "Przygotowuję plik do zapisu danych") {
            filesStarted = std::chrono::steady_clock::now();
        }
    }
    void SetLevel(int) override {}
    std::chrono::steady_clock::time_point filesStarted;
};

// An engine whose upload step is left out of the measurement.
class TBenchEksporter : public TEksporter {
public:
    using TEksporter::TEksporter;

private:
    void UploadFiles(bool) override {}
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User plus system time of this process (or of its waited-for children).
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Generation runs in a child so that its memory does not count for the export.
void Generate(const TGeneratorOptions& options) {
    const pid_t child = fork();
    if (child == 0) {
        try {
            GenerateBackOffice(options);
            _exit(0);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "generation failed: %s\n", error.what());
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::exit(1);
    }
}

// Runs sqlite3 with its output in `outputPath`; returns the seconds it took.
double TimeSqliteCli(const std::string& database, const std::string& sql,
                     const std::string& outputPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv{"/usr/bin/sqlite3", "-batch", "-noheader", "-separator", "\t",
                                  database,           sql};
    std::vector<char*> args;
    for (auto& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start sqlite3\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long items = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    char pattern[] = "/tmp/ostrel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string directory = pattern;
    std::filesystem::create_directories(directory + "/eksport");

    TGeneratorOptions options;
    options.output = directory + "/backoffice.db";
    options.startDate = "2024-03-01";
    options.days = 1;
    options.itemsPerReceipt = 5;
    options.receiptsPerDay = static_cast<int>(items / options.itemsPerReceipt);
    options.documentsPerDay = 0;
    options.goods = 5000;
    std::printf("generating %ld receipt items...\n", items);
    auto start = std::chrono::steady_clock::now();
    Generate(options);
    std::printf("generated in %.1f s\n", Seconds(start));

    const std::string ini = directory + "/odbc.ini";
    WriteOdbcDataSource(ini, "OstrelBench", options.output);
    SetOdbcIniForProcess(ini);

    TSrvConfig config;
    config.Set("KatalogEksp", directory + "/eksport");
    config.Set("Archiwizacja", "0");
    TSilentLog log;
    TTarvaBazaDanych baza(29, "bench", 0);
    baza.PolaczBezOkna("OstrelBench", "bench", true);
    TTarvaBiblioteki biblioteki(29);
    TDmTarvaWDWykazy wykazy(nullptr, &biblioteki, &baza, nullptr);
    wykazy.WczytajKonfiguracje();

    const TDateTime day = TdtTools::EncodeDate(2024, 3, 1);
    TBenchEksporter engine(&wykazy, &config, &log, 0, {}, false);
    engine.SetPeriod(day, day);
    const std::string receiptSql = ApplyDialect(TDatabaseDialect::Sqlite, [&] {
        engine.SetRange(day, day + 1);
        return engine.BuildReceiptQuery();
    }());
    engine.SetPeriod(day, day);

    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    start = std::chrono::steady_clock::now();
    const bool ok = engine.Run();
    const double exportCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double exportSeconds = Seconds(start);
    const double writeSeconds = Seconds(log.filesStarted);
    const long peak = PeakKilobytes();

    long lines = -1;  // without the header
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory + "/eksport")) {
        if (entry.path().string().ends_with(".csv_tmp")) {
            bytes = entry.file_size();
            std::ifstream in(entry.path(), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                ++lines;
            }
        }
    }
    baza.Odlacz();

    const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
    const double sqliteSeconds =
        TimeSqliteCli(options.output, receiptSql, directory + "/sqlite3-output.tsv");
    const double sqliteCpu = CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;

    std::printf("export %s: %ld lines, %.1f MB in %.2f s, %.0f lines/s\n", ok ? "ok" : "FAILED",
                lines, bytes / 1e6, exportSeconds, lines / exportSeconds);
    std::printf("  extraction %.2f s, files %.2f s\n", exportSeconds - writeSeconds, writeSeconds);
    std::printf("peak memory of the process: %.1f MB\n", peak / 1024.0);
    std::printf("sqlite3 command-line program, same receipt join as text: %.2f s\n", sqliteSeconds);
    std::printf("ratio export / sqlite3: %.2f wall-clock, %.2f CPU (%.2f s / %.2f s)\n",
                exportSeconds / sqliteSeconds, exportCpu / sqliteCpu, exportCpu, sqliteCpu);
    std::filesystem::remove_all(directory);
    return ok ? 0 : 1;
}
