// Service runs that reach the FTP server: they need the export engine's upload
// step. The real SQLite ODBC driver, the real FTP server of the transfer tests
// and, where it matters, the real executable as a process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "config/compact_date.h"
#include "config/password_cipher.h"
#include "log/srv_log.h"
#include "platform/date_time.h"
#include "platform/instance_home.h"
#include "service/service_process.h"
#include "service/srv_thread.h"
#include "service/uploads/upload_fixture.h"
#include "service/worker_fixture.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"
#include "tools/backoffice_generator.h"

namespace {

namespace fs = std::filesystem;
using ostrel_test::FtpConfig;
using ostrel_test::LastExport;
using ostrel_test::SalesUpToYesterday;
using ostrel_test::SetLastExport;
using ostrel_test::Today;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel_test::CompleteDataLines;
using ostrel_test::DayOf;
using ostrel_test::ReadFile;
using ostrel_test::ReferenceExportLines;
using ostrel_test::TServiceFolder;
using ostrel_test::TServiceProcess;
using ostrel_test::WaitUntil;
using ::testing::HasSubstr;

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// sendPending decides whether a pass with no period due sends what waits in the export
// folder: around the wrap of the pass counter the passes 5999, 6000, 0, 1 send on the
// second and third pass only.
TEST(ServiceUploads, SendPendingAroundTheWrapOfThePassCounter) {
    TBackOfficeDb db;
    SetLastExport(db, Today());
    TTestFtpServer ftp;
    ostrel_test::TInstanceFolder folder;
    folder.WriteConfig(FtpConfig(folder.Path().string(), db.Dsn(), ftp, "1"));
    const std::string exportDir = folder.Path().string() + "/eksport/";

    TSrvLog log;
    OpenServiceLog(log, folder.Instance());
    TTarvaServiceThread thread;
    thread.Init(&log, folder.Instance());
    thread.SetStepForTesting(1ms);
    thread.SetFirstPassCounterForTesting(5999);
    std::mutex mutex;
    std::vector<int> counters;
    std::vector<bool> sentDuringPass;
    thread.SetBeforePassForTesting([&](int counter, bool) {
        std::lock_guard lock(mutex);
        if (!counters.empty()) {
            sentDuringPass.push_back(
                fs::exists(ftp.PathOf(std::to_string(counters.back()) + ".csv")));
        }
        if (counters.size() == 4) {
            thread.Terminate();
            return;
        }
        counters.push_back(counter);
        std::ofstream(exportDir + std::to_string(counter) + ".csv_tmp") << "pass\r\n";
    });
    thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return thread.Finished(); }, 60s)) << folder.LogText();
    EXPECT_EQ(counters, (std::vector<int>{5999, 6000, 0, 1}));
    EXPECT_EQ(sentDuringPass, (std::vector<bool>{false, true, true, false})) << folder.LogText();
}

// The process under signals: files arrive, a pause holds back what waits in the export
// folder, continue sends it, a stop ends the process within two seconds.
TEST(ServiceUploads, ProcessUnderSignals) {
    TBackOfficeDb db(SalesUpToYesterday(3, 5));
    TTestFtpServer ftp;
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    folder.WriteConfig("U", FtpConfig(dir, db.Dsn(), ftp, "1"));
    TServiceProcess process(folder, {"-n=U"}, {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}});
    const auto logHas = [&](const std::string& part) {
        return folder.LogText().find(part) != std::string::npos;
    };
    const auto csvOnServer = [&] {
        size_t count = 0;
        for (const std::string& name : FilesIn(ftp.Root())) {
            count += name.ends_with(".csv") ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return csvOnServer() >= 3; }, 60s)) << folder.LogText();

    process.Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return logHas("|FINEST |Wstrzymanie działania usługi."); }, 30s));
    EXPECT_TRUE(logHas("|FINEST |---=== PAUSE ===---"));
    std::ofstream(dir + "/eksport/held.csv_tmp") << "held\r\n";
    const auto serverWhilePaused = FilesIn(ftp.Root());
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(FilesIn(ftp.Root()), serverWhilePaused);
    EXPECT_TRUE(fs::exists(dir + "/eksport/held.csv_tmp"));

    process.Signal(SIGUSR2);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(ftp.PathOf("held.csv")); }, 15s))
        << folder.LogText();
    EXPECT_TRUE(logHas("|FINEST |Wznowienie działania usługi."));

    const auto stopAsked = Clock::now();
    process.Signal(SIGTERM);
    const auto result = process.WaitFor(10s);
    ASSERT_TRUE(result.has_value());
    EXPECT_LT(Clock::now() - stopAsked, 2s);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_TRUE(logHas("|INFO   |Czekam na zamknięcie wątku głównego"));
    EXPECT_TRUE(logHas("|INFO   |Zakończono działanie usługi"));
}

// What the service appends to the log files of its folder.
class TLogFollower {
public:
    explicit TLogFollower(const TServiceFolder& folder) : folder_(folder) { Fresh(); }

    // The text appended since the last call.
    std::string Fresh() {
        std::string text;
        for (const std::string& name : folder_.LogFileNames()) {
            std::ifstream in(folder_.Path() / name, std::ios::binary);
            in.seekg(0, std::ios::end);
            const std::streamoff size = in.tellg();
            std::streamoff& done = read_[name];
            if (size > done) {
                std::string part(static_cast<size_t>(size - done), '\0');
                in.seekg(done);
                in.read(part.data(), static_cast<std::streamsize>(part.size()));
                text += part;
                done = size;
            }
        }
        return text;
    }

private:
    const TServiceFolder& folder_;
    std::map<std::string, std::streamoff> read_;
};

using ostrel_test::Occurrences;

// Log lines that mark the steps of a pass, from extraction to upload.
constexpr const char* kPeriodStarts = "Rozpoczynam eksport za okres";
constexpr const char* kFilesOpen = "Przygotowuję plik do zapisu danych";
constexpr const char* kFilesOpened = "przygotowane do zapisu danych";
constexpr const char* kDateRecorded = "Zapisano czas ostatniego eksportu";
constexpr const char* kUploadStarts = "Wysyłam plik";
constexpr const char* kUploaded = "Wysłano";
constexpr const char* kExportEnds = "Zakończono wykonywanie eksportu";
constexpr const char* kServiceStarts = "Rozpoczęto pracę usługi";

// SIGKILL at random moments of multi-period passes, a restart after each: in the end every
// line of the range is on the server in complete files under final names, every day once,
// nothing is left behind, and Konfig holds the end of the range.
TEST(ServiceUploads, SurvivesKillsAtRandomMoments) {
    constexpr int kDays = 14;
    constexpr int kTrials = 24;
    TBackOfficeDb db(SalesUpToYesterday(kDays, 30));
    // A slow server, so that a kill during an upload finds the file half sent.
    TFtpServerOptions slow;
    slow.ReadLimit = 256 * 1024;
    TTestFtpServer ftp(slow);
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    folder.WriteConfig("K", FtpConfig(dir, db.Dsn(), ftp, "0"));
    const std::map<std::string, std::string> env{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};

    const std::multiset<std::string> expected = ReferenceExportLines(db, kDays, env);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(LastExport(db), "");

    // Each trial aims at one step of the pass, found in the log as it is written, and kills
    // a random few milliseconds after the step's n-th line: the moments follow the progress
    // of the pass, however loaded the machine is. The first half aims at the periods (each
    // trial gets a period or so further), the second half at the upload of the files that
    // piled up meanwhile; the start of the run is a target throughout. Only steps the run
    // will reach are aimed at; how far the export has got is read from the log, which leaves
    // the database (perhaps with a transaction cut short) to the next run.
    const auto periodsLeft = [&] {
        const std::string log = folder.LogText();
        TDateTime done = Today() - kDays;
        if (const size_t at = log.rfind(kDateRecorded); at != std::string::npos) {
            const size_t value = log.find(": ", at) + 2;
            CompactTextToDate(log.substr(value, log.find('\r', value) - value), done);
        }
        return static_cast<int>(Today() - TdtTools::Date(done));
    };
    const auto filesWaiting = [&] {
        int count = 0;
        for (const std::string& name : FilesIn(dir + "/eksport")) {
            count += name.ends_with("_tmp") ? 1 : 0;
        }
        return count;
    };
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> delayMs(0, 15);
    const auto trialsStarted = Clock::now();
    int killed = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const int periods = periodsLeft();
        std::vector<std::pair<const char*, int>> steps{{kServiceStarts, 1}};
        if (trial < kTrials / 2) {
            for (const char* step : {kPeriodStarts, kFilesOpen, kFilesOpened, kDateRecorded}) {
                steps.emplace_back(step, std::min(periods, 2));
            }
        } else {
            for (const char* step : {kUploadStarts, kUploaded}) {
                steps.emplace_back(step, std::min(filesWaiting() + 2 * periods, 3));
            }
        }
        std::erase_if(steps, [](const auto& step) { return step.second == 0; });
        const auto& [target, most] =
            steps[std::uniform_int_distribution<size_t>(0, steps.size() - 1)(random)];
        const auto wanted =
            static_cast<size_t>(std::uniform_int_distribution<int>(1, most)(random));
        const auto delay = std::chrono::milliseconds(delayMs(random));
        TLogFollower follower(folder);
        std::string runLog;
        TServiceProcess process(folder, {"-n=K", "-once"}, env);
        const auto limit = Clock::now() + 30s;
        std::optional<ostrel_test::TProcessResult> result;
        while (!(result = process.WaitFor(0ms)) && Clock::now() < limit) {
            runLog += follower.Fresh();
            if (Occurrences(runLog, target) >= wanted) {
                std::this_thread::sleep_for(delay);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        if (!result) {
            result = process.WaitFor(0ms);
        }
        if (result) {
            ASSERT_EQ(result->exitCode, 0) << "trial " << trial << "\n" << folder.LogText();
            continue;
        }
        ASSERT_LT(Clock::now(), limit) << "trial " << trial << " never reached " << target;
        process.Signal(SIGKILL);
        ASSERT_TRUE(process.WaitFor(10s).has_value());
        ++killed;
    }
    const auto trialsTook = Clock::now() - trialsStarted;
    const auto last = ostrel_test::RunService(folder, {"-n=K", "-once"}, 60s, env);
    ASSERT_EQ(last.exitCode, 0) << folder.LogText();
    const std::string log = folder.LogText();

    // Everything made ready was sent and given its final local name.
    for (const std::string& name : FilesIn(dir + "/eksport")) {
        EXPECT_FALSE(name.ends_with("_tmp")) << name;
    }
    std::map<std::string, std::vector<std::pair<std::string, std::multiset<std::string>>>>
        filesByDay;
    for (const std::string& name : FilesIn(ftp.Root())) {
        // An upload cut short was sent again under the same upload name and renamed.
        ASSERT_TRUE(name.ends_with(".csv") || name.ends_with(".inf")) << name;
        const std::string text = ReadFile(ftp.PathOf(name));
        const std::string stamp = name.substr(0, name.size() - 4);
        if (name.ends_with(".inf")) {
            EXPECT_TRUE(text.rfind("ShopName\t", 0) == 0 && text.ends_with("\r\n")) << name;
            EXPECT_TRUE(fs::exists(ftp.PathOf(stamp + ".csv"))) << name;
            continue;
        }
        EXPECT_TRUE(fs::exists(ftp.PathOf(stamp + ".inf"))) << name;
        const auto lines = CompleteDataLines(text);
        ASSERT_TRUE(lines.has_value()) << "incomplete file under a final name: " << name;
        ASSERT_FALSE(lines->empty()) << name;
        std::set<std::string> days;
        for (const std::string& line : *lines) {
            days.insert(DayOf(line));
        }
        ASSERT_EQ(days.size(), 1u) << name;
        filesByDay[*days.begin()].emplace_back(stamp, std::multiset(lines->begin(), lines->end()));
    }
    std::multiset<std::string> onServer;
    for (const auto& [day, files] : filesByDay) {
        EXPECT_EQ(files.size(), 1u) << day << " sent " << files.size() << " times";
        for (const auto& [stamp, lines] : files) {
            onServer.insert(lines.begin(), lines.end());
        }
    }
    EXPECT_EQ(onServer, expected);
    TDateTime stored = 0;
    ASSERT_TRUE(CompactTextToDate(LastExport(db), stored));
    EXPECT_EQ(TdtTools::Date(stored), Today());

    EXPECT_LT(trialsTook, 90s);
    RecordProperty("Killed", killed);
    RecordProperty(
        "TrialsSeconds",
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(trialsTook).count()));
}

}  // namespace
