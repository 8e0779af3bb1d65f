// Export benchmark: a generated back office of three days of about a million receipt items
// each; one day (about 1M items) and the three days as one period (about 3M) exported
// through the engine over the SQLite ODBC driver by a plain DSN, with the service log
// written to a file at level 4 (FINEST, the default: one line per item) and at INFO; against
// the same receipt statement run by the sqlite3 command-line program into a tab-separated
// file, and stepped through SQLite's own C API (every value read, nothing written). Each run
// is a process of its own, so each peak memory is that run's alone; the runs of a round are
// interleaved, and the figures are the medians over the rounds.
//
//   export_bench [items-per-day] [rounds]      (default 1000000 3)

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backoffice/business.h"
#include "backoffice/konfig_date.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "database/database_dialect.h"
#include "export/eksporter.h"
#include "log/srv_log.h"
#include "tools/backoffice_generator.h"

extern char** environ;

namespace {

// The upload stage left out of the measurement.
class TNoUpload : public TPassUpload {
public:
    void SendAll(bool) override {}
};

// The engine's stages, without the upload.
struct TBenchEngine {
    TBenchEngine(TDmTarvaWDWykazy* wykazy, TSrvConfig* config, TLogSink* log)
        : stage(wykazy, config, log, {}),
          plan(stage, kKonfigCommitWait),
          reader(stage),
          writer(stage),
          pass(stage, plan, reader, writer, upload) {}

    TExportStage stage;
    TPeriodPlan plan;
    TPeriodReader reader;
    TPeriodWriter writer;
    TNoUpload upload;
    TExportPass pass;
};

// A log that keeps nothing, for building statements.
class TNoLog : public TLogSink {
public:
    void Write(int, const std::string&) override {}
    void SetLevel(int) override {}
    bool Writes(int) const override { return false; }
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

// Runs `work` in a child process (exit status 0 when it returns true).
TRun InChild(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        try {
            _exit(work() ? 0 : 1);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
            _exit(1);
        }
    }
    return Wait(child, start);
}

long LinesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    long lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lines;
    }
    return lines;
}

long DataLines(const std::string& folder) {
    long lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().string().ends_with(".csv_tmp")) {
            lines += LinesOf(entry.path().string()) - 1;  // less the header
        }
    }
    return lines;
}

// One export of the days `from` .. `to` by the DSN, the log at `level` in `logFolder`.
TRun Export(const std::string& dsn, const std::string& folder, const std::string& logFolder,
            int level, TDateTime from, TDateTime to) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::remove_all(logFolder);
    std::filesystem::create_directories(logFolder);
    TRun run = InChild([&] {
        TSrvConfig config;
        config.Set("KatalogEksp", folder);
        config.Set("Archiwizacja", "0");
        TSrvLog log;
        log.Level = level;
        if (!log.Open(logFolder, TSrvLog::kFilePerDay, "Bench", 0, 0)) {
            return false;
        }
        TTarvaBazaDanych baza(29, "bench", 0);
        baza.PolaczBezOkna(dsn, "bench", true);
        TTarvaBiblioteki biblioteki(29);
        TDmTarvaWDWykazy wykazy(nullptr, &biblioteki, &baza, nullptr);
        wykazy.WczytajKonfiguracje();
        TBenchEngine engine(&wykazy, &config, &log);
        engine.pass.SetPeriod(from, to);
        const bool ok = engine.pass.Run();
        log.Close();
        return ok;
    });
    run.lines = DataLines(folder);
    return run;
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
    run.lines = LinesOf(outputPath);
    std::filesystem::remove(outputPath);
    return run;
}

// The statement stepped through SQLite's C API, every value of every row read as what it is.
TRun SqliteApi(const std::string& database, const std::string& sql) {
    TRun run = InChild([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            return false;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            sqlite3_close(db);
            return false;
        }
        const int columns = sqlite3_column_count(statement);
        long rows = 0;
        std::size_t touched = 0;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(statement, i)) {
                    case SQLITE_INTEGER:
                        touched += static_cast<std::size_t>(sqlite3_column_int64(statement, i));
                        break;
                    case SQLITE_FLOAT:
                        touched += static_cast<std::size_t>(sqlite3_column_double(statement, i));
                        break;
                    case SQLITE_TEXT:
                        touched += static_cast<std::size_t>(sqlite3_column_bytes(statement, i)) +
                                   (sqlite3_column_text(statement, i) != nullptr ? 1 : 0);
                        break;
                    default:
                        break;
                }
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        // The row count reaches the parent through a file beside the database.
        std::ofstream(database + ".rows") << rows << " " << touched % 2 << "\n";
        return rc == SQLITE_DONE;
    });
    std::ifstream in(database + ".rows");
    in >> run.lines;
    return run;
}

// The receipt statement of the days as the engine builds it, after the SQLite dialect step.
std::string ReceiptStatement(const std::string& dsn, TDateTime from, TDateTime to) {
    TSrvConfig config;
    TNoLog log;
    TTarvaBazaDanych baza(29, "bench", 0);
    baza.PolaczBezOkna(dsn, "bench", true);
    TTarvaBiblioteki biblioteki(29);
    TDmTarvaWDWykazy wykazy(nullptr, &biblioteki, &baza, nullptr);
    TPeriodReader reader(TExportStage(&wykazy, &config, &log, {}));
    return ApplyDialect(TDatabaseDialect::Sqlite, reader.BuildReceiptQuery({from, to}));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct TSeries {
    std::vector<TRun> runs;
    double Seconds() const {
        std::vector<double> v;
        for (const TRun& r : runs)
            v.push_back(r.seconds);
        return Median(v);
    }
    double Cpu() const {
        std::vector<double> v;
        for (const TRun& r : runs)
            v.push_back(r.cpu);
        return Median(v);
    }
    double PeakMb() const {
        double peak = 0;
        for (const TRun& r : runs)
            peak = std::max(peak, r.peakMb);
        return peak;
    }
    long Lines() const { return runs.empty() ? 0 : runs.back().lines; }
    bool Ok() const {
        return std::all_of(runs.begin(), runs.end(), [](const TRun& r) { return r.ok; });
    }
    std::string Range() const {
        double low = 1e300, high = 0;
        for (const TRun& r : runs) {
            low = std::min(low, r.seconds);
            high = std::max(high, r.seconds);
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.2f-%.2f", low, high);
        return text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const long itemsPerDay = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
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
    if (!InChild([&] { return GenerateBackOffice(options).receiptItems > 0; }).ok) {
        return 1;
    }
    std::printf("generated in %.1f s\n", Seconds(start));

    // A DSN written the plain way: Driver and Database only.
    const std::string ini = directory + "/odbc.ini";
    std::ofstream(ini) << "[OstrelBench]\nDriver=" << DefaultSqliteOdbcDriver()
                       << "\nDatabase=" << options.output << "\n";
    SetOdbcIniForProcess(ini);

    const TDateTime day = TdtTools::EncodeDate(2024, 3, 1);
    const std::string folder = directory + "/eksport";
    const std::string logFolder = directory + "/log";
    const std::string output = directory + "/sqlite3-output.tsv";
    struct TSize {
        const char* name;
        int days;
    };
    const TSize sizes[] = {{"one day", 1}, {"three days", 3}};
    const char* kinds[] = {"export, log level 4 (FINEST)", "export, log level 2 (INFO)",
                           "sqlite3 CLI, statement to TSV", "SQLite C API, statement stepped"};
    std::map<std::pair<int, int>, TSeries> series;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d of %d\n", round, rounds);
        for (int s = 0; s < 2; ++s) {
            const TDateTime to = day + sizes[s].days;
            const std::string sql = ReceiptStatement("OstrelBench", day, to);
            // The order of the four runs turns with the round.
            for (int k = 0; k < 4; ++k) {
                const int kind = (k + round - 1) % 4;
                TRun run;
                switch (kind) {
                    case 0:
                        run = Export("OstrelBench", folder, logFolder, FINEST, day, to - 1);
                        break;
                    case 1:
                        run = Export("OstrelBench", folder, logFolder, INFO, day, to - 1);
                        break;
                    case 2:
                        run = SqliteCli(options.output, sql, output);
                        break;
                    default:
                        run = SqliteApi(options.output, sql);
                        break;
                }
                std::printf("  %-10s %-32s %9ld lines %7.2f s (CPU %6.2f s) peak %6.1f MB%s\n",
                            sizes[s].name, kinds[kind], run.lines, run.seconds, run.cpu, run.peakMb,
                            run.ok ? "" : "  FAILED");
                std::fflush(stdout);
                series[{s, kind}].runs.push_back(run);
            }
        }
    }

    bool ok = true;
    std::printf("\nmedians over %d rounds (wall-clock range), peak memory the highest\n", rounds);
    for (int s = 0; s < 2; ++s) {
        const TSeries& cli = series[{s, 2}];
        const TSeries& api = series[{s, 3}];
        std::printf("%s\n", sizes[s].name);
        for (int kind = 0; kind < 4; ++kind) {
            const TSeries& x = series[{s, kind}];
            ok = ok && x.Ok();
            std::printf("  %-32s %9ld lines %7.2f s (%s) CPU %6.2f s peak %6.1f MB", kinds[kind],
                        x.Lines(), x.Seconds(), x.Range().c_str(), x.Cpu(), x.PeakMb());
            if (kind < 2) {
                std::printf("  %.2f x sqlite3 CLI, %.2f x C API", x.Seconds() / cli.Seconds(),
                            x.Seconds() / api.Seconds());
            }
            std::printf("%s\n", x.Ok() ? "" : "  FAILED");
        }
    }
    for (int kind = 0; kind < 2; ++kind) {
        std::printf("%s: peak memory, three days / one day: %.2f\n", kinds[kind],
                    series[{1, kind}].PeakMb() / series[{0, kind}].PeakMb());
    }
    std::filesystem::remove_all(directory);
    return ok ? 0 : 1;
}
