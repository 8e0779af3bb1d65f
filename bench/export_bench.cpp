// Export benchmark: a day of about a million receipt items and a period of three such
// days, exported through the engine over the SQLite ODBC driver by a plain DSN (Driver
// and Database only), against the sqlite3 command-line program writing the same receipt
// join as tab-separated text. Each run is a process of its own, so each peak memory is
// that run's alone.
//
//   export_bench [items-per-day]      (default 1000000)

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
#include <vector>

#include "config/srv_config.h"
#include "export/eksporter.h"
#include "backoffice/business.h"
#include "database/database.h"
#include "database/database_dialect.h"
#include "tools/backoffice_generator.h"

extern char** environ;

namespace {

// A log at level INFO that keeps nothing: the lines are built as the service builds them.
class TSilentLog : public TLogSink {
public:
    void Write(int, const std::string&) override {}
    void SetLevel(int) override {}
    bool Writes(int level) const override { return level <= INFO; }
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

double CpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TRun {
    double seconds = 0;
    double cpu = 0;
    double peakMb = 0;
    long lines = 0;
    bool ok = false;
};

// Waits for the child; its wall-clock time from `start`, CPU time and peak memory.
TRun Wait(pid_t child, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    TRun run;
    run.seconds = Seconds(start);
    run.cpu = CpuSeconds(usage);
    run.peakMb = usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Generation runs in a child so that its memory stays out of every figure.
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
    if (!Wait(child, std::chrono::steady_clock::now()).ok) {
        std::exit(1);
    }
}

long DataLines(const std::string& folder) {
    long lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().string().ends_with(".csv_tmp")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                ++lines;
            }
            --lines;  // the header
        }
    }
    return lines;
}

// One export of the days `from` .. `to` by the DSN, in a child process.
TRun Export(const std::string& dsn, const std::string& folder, TDateTime from, TDateTime to) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        try {
            TSrvConfig config;
            config.Set("KatalogEksp", folder);
            config.Set("Archiwizacja", "0");
            TSilentLog log;
            TTarvaBazaDanych baza(29, "bench", 0);
            baza.PolaczBezOkna(dsn, "bench", true);
            TTarvaBiblioteki biblioteki(29);
            TDmTarvaWDWykazy wykazy(nullptr, &biblioteki, &baza, nullptr);
            wykazy.WczytajKonfiguracje();
            TBenchEksporter engine(&wykazy, &config, &log, 0, {}, false);
            engine.SetPeriod(from, to);
            _exit(engine.Run() ? 0 : 1);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "export failed: %s\n", error.what());
            _exit(1);
        }
    }
    TRun run = Wait(child, start);
    run.lines = DataLines(folder);
    return run;
}

// Every row of the statement fetched through the database layer and nothing done with
// it, in a child process: what reading the rows costs before any line is made.
TRun FetchOnly(const std::string& dsn, const std::string& statement) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        try {
            TTarvaBazaDanych baza(29, "bench", 0);
            baza.PolaczBezOkna(dsn, "bench", true);
            TKMQuery query;
            baza.PowiazQuery(query);
            query.GetSQL() = statement;
            query.Open();
            for (query.First(); !query.Eof(); query.Next()) {
            }
            _exit(0);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "fetch failed: %s\n", error.what());
            _exit(1);
        }
    }
    return Wait(child, start);
}

// The sqlite3 command-line program writing the statement's rows into `outputPath`.
TRun SqliteCli(const std::string& database, const std::string& sql, const std::string& outputPath) {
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
    TRun run = Wait(pid, start);
    std::ifstream in(outputPath, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        ++run.lines;
    }
    std::filesystem::remove(outputPath);
    return run;
}

// The receipt statement of the days as the engine builds it; `sqliteDialect` gives the
// text the SQLite library itself runs.
std::string ReceiptStatement(TDateTime from, TDateTime to, bool sqliteDialect = true) {
    TSrvConfig config;
    TSilentLog log;
    TTarvaBazaDanych baza(29, "bench", 0);
    baza.PolaczBezOkna("OstrelBench", "bench", true);
    TTarvaBiblioteki biblioteki(29);
    TDmTarvaWDWykazy wykazy(nullptr, &biblioteki, &baza, nullptr);
    TBenchEksporter engine(&wykazy, &config, &log, 0, {}, false);
    engine.SetRange(from, to);
    const std::string statement = engine.BuildReceiptQuery();
    return sqliteDialect ? ApplyDialect(TDatabaseDialect::Sqlite, statement) : statement;
}

void Report(const char* name, const TRun& engine, const TRun& fetch, const TRun& sqlite) {
    std::printf("%s\n", name);
    std::printf("  export:  %ld lines in %.2f s (CPU %.2f s), %.0f lines/s, peak %.1f MB%s\n",
                engine.lines, engine.seconds, engine.cpu, engine.lines / engine.seconds,
                engine.peakMb, engine.ok ? "" : "  FAILED");
    std::printf("  rows only, no line made: %.2f s (CPU %.2f s), %.2f of sqlite3's time%s\n",
                fetch.seconds, fetch.cpu, fetch.seconds / sqlite.seconds,
                fetch.ok ? "" : "  FAILED");
    std::printf("  sqlite3: %ld lines in %.2f s (CPU %.2f s), peak %.1f MB\n", sqlite.lines,
                sqlite.seconds, sqlite.cpu, sqlite.peakMb);
    std::printf("  ratio export / sqlite3: %.2f wall-clock, %.2f CPU\n",
                engine.seconds / sqlite.seconds, engine.cpu / sqlite.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    const long itemsPerDay = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    char pattern[] = "/tmp/ostrel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string directory = pattern;

    TGeneratorOptions options;
    options.output = directory + "/backoffice.db";
    options.startDate = "2024-03-01";
    options.days = 3;
    options.itemsPerReceipt = 5;
    options.receiptsPerDay = static_cast<int>(itemsPerDay / options.itemsPerReceipt);
    options.documentsPerDay = 0;
    options.goods = 5000;
    std::printf("generating 3 days of %ld receipt items...\n", itemsPerDay);
    const auto start = std::chrono::steady_clock::now();
    Generate(options);
    std::printf("generated in %.1f s\n", Seconds(start));

    // A DSN written the plain way: Driver and Database only.
    const std::string ini = directory + "/odbc.ini";
    std::ofstream(ini) << "[OstrelBench]\nDriver=" << DefaultSqliteOdbcDriver()
                       << "\nDatabase=" << options.output << "\n";
    SetOdbcIniForProcess(ini);

    const TDateTime day = TdtTools::EncodeDate(2024, 3, 1);
    const std::string folder = directory + "/eksport";
    const std::string output = directory + "/sqlite3-output.tsv";

    const TRun dayExport = Export("OstrelBench", folder, day, day);
    const TRun dayFetch = FetchOnly("OstrelBench", ReceiptStatement(day, day + 1, false));
    const TRun daySqlite = SqliteCli(options.output, ReceiptStatement(day, day + 1), output);
    const TRun periodExport = Export("OstrelBench", folder, day, day + 2);
    const TRun periodFetch = FetchOnly("OstrelBench", ReceiptStatement(day, day + 3, false));
    const TRun periodSqlite = SqliteCli(options.output, ReceiptStatement(day, day + 3), output);

    Report("one day through a plain DSN", dayExport, dayFetch, daySqlite);
    Report("three-day period through a plain DSN", periodExport, periodFetch, periodSqlite);
    std::printf("peak memory, period / day: %.2f\n", periodExport.peakMb / dayExport.peakMb);
    std::filesystem::remove_all(directory);
    return dayExport.ok && periodExport.ok ? 0 : 1;
}
