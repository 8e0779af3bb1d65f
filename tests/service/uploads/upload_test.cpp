// Service runs that reach the FTP server: they need the export engine's upload
// step. The real SQLite ODBC driver, the real FTP server of the transfer tests
// and, where it matters, the real executable as a process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "tools/backoffice_generator.h"
#include "config/compact_date.h"
#include "config/password_cipher.h"
#include "log/srv_log.h"
#include "platform/date_time.h"
#include "platform/exe_directory.h"
#include "service/service_process.h"
#include "service/srv_thread.h"
#include "service/worker_fixture.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel_test::ReadFile;
using ostrel_test::TServiceFolder;
using ostrel_test::TServiceProcess;
using ostrel_test::WaitUntil;
using ::testing::HasSubstr;

TDateTime Today() {
    return TdtTools::Date(TdtTools::Now());
}

// Fills the test back office with `days` days of sales ending yesterday.
void GenerateSales(TBackOfficeDb& db, int days, int receiptsPerDay) {
    TGeneratorOptions options;
    options.output = db.Path();
    options.replace = true;
    options.startDate = TdtTools::ToString(Today() - days, TdtTools::FormDate);
    options.days = days;
    options.receiptsPerDay = receiptsPerDay;
    options.itemsPerReceipt = 3;
    options.documentsPerDay = 1;
    options.goods = 50;
    GenerateBackOffice(options);
}

void SetLastExport(TBackOfficeDb& db, TDateTime value) {
    db.Exec(
        "delete from Konfig where ParGrupa = 'BrovikKonfig' and ParNazwa = 'Eksport';"
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('BrovikKonfig', "
        "'Eksport', '" +
        DateToCompactText(value, false) + "')");
}

std::string LastExport(TBackOfficeDb& db) {
    return db.Value(
        "select coalesce((select ParWartosc from Konfig where ParGrupa = 'BrovikKonfig' and "
        "ParNazwa = 'Eksport'), '')");
}

// The configuration of an instance exporting daily to the FTP server; the password is
// enciphered with the key beside the executable in `folder`.
std::vector<std::pair<std::string, std::string>> FtpConfig(const std::string& folder,
                                                           const std::string& dsn,
                                                           const TTestFtpServer& ftp,
                                                           const std::string& interval) {
    SetExeDirectoryForTesting(folder);
    const std::string password =
        EncryptPassword(ftp.Password(), kPasswordKeyText1, kPasswordKeyText2);
    SetExeDirectoryForTesting("");
    fs::create_directories(folder + "/eksport");
    return {{"NazwaPolaczenia", dsn},
            {"Uzytkownik", "test"},
            {"IleMinutOczekiwaniaPrzedStartem", "0"},
            {"CoIleSekundWymianaDanych", interval},
            {"KatalogEksp", folder + "/eksport/"},
            {"CzestoscWysylki", "0"},
            {"CzySFtp", "0"},
            {"FtpHost", ftp.Host()},
            {"FtpPort", std::to_string(ftp.Port())},
            {"FtpUser", ftp.User()},
            {"FtpHaslo", password},
            {"FtpFolder", "./"},
            {"FtpTrybPasywny", "1"},
            {"FtpTimeout", "10000"}};
}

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
    folder.WriteConfig(FtpConfig(folder.Path().string(), db.Dsn(), ftp, "0"));
    const std::string exportDir = folder.Path().string() + "/eksport/";

    TSrvLog log;
    OpenServiceLog(log, folder.Instance(), true);
    TTarvaServiceThread thread;
    thread.Init(&log, folder.Instance());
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
    TBackOfficeDb db;
    GenerateSales(db, 3, 5);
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

// The data lines of an export file (its header left out); empty when it is not a
// complete file: header first, every line with 20 columns and ended by CR LF.
std::optional<std::vector<std::string>> CompleteDataLines(const std::string& text) {
    if (text.empty() || !text.ends_with("\r\n")) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (lines.empty() || lines.front().rfind("CashRegisterID\t", 0) != 0) {
        return std::nullopt;
    }
    lines.erase(lines.begin());
    for (const std::string& line : lines) {
        if (std::count(line.begin(), line.end(), '\t') != 19) {
            return std::nullopt;
        }
    }
    return lines;
}

// The day of a data line: the date of its OperationDate column.
std::string DayOf(const std::string& line) {
    const size_t tab = line.find('\t');
    return line.substr(tab + 1, 10);
}

// SIGKILL at random moments of multi-period passes, a restart after each: in the end every
// line of the range is on the server in complete files under final names, nothing else,
// and Konfig holds the end of the range. A day may reach the server twice (killed between
// finishing its files and recording its date), then with the same lines.
TEST(ServiceUploads, SurvivesKillsAtRandomMoments) {
    constexpr int kDays = 12;
    constexpr int kTrials = 20;
    TBackOfficeDb db;
    GenerateSales(db, kDays, 60);
    TTestFtpServer ftp;
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    folder.WriteConfig("K", FtpConfig(dir, db.Dsn(), ftp, "0"));
    const std::map<std::string, std::string> env{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};

    // The reference: the same range exported by hand in one period, into a folder of its own.
    TTestFtpServer referenceFtp;
    TServiceFolder referenceFolder;
    referenceFolder.WriteConfig(
        "R", FtpConfig(referenceFolder.Path().string(), db.Dsn(), referenceFtp, "0"));
    const std::string range = TdtTools::ToString(Today() - kDays, TdtTools::FormDate) + ".." +
                              TdtTools::ToString(Today() - 1, TdtTools::FormDate);
    const auto reference =
        ostrel_test::RunService(referenceFolder, {"-n=R", "-export=" + range}, 120s, env);
    ASSERT_EQ(reference.exitCode, 0) << reference.out << reference.err;
    std::multiset<std::string> expected;
    for (const std::string& name : FilesIn(referenceFtp.Root())) {
        if (name.ends_with(".csv")) {
            const auto lines = CompleteDataLines(ReadFile(referenceFtp.PathOf(name)));
            ASSERT_TRUE(lines.has_value());
            expected.insert(lines->begin(), lines->end());
        }
    }
    ASSERT_GT(expected.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(LastExport(db), "");

    // A full pass takes a few seconds; kills fall anywhere in it, the start included.
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> moment(0, 5000);
    const auto trialsStarted = Clock::now();
    int passesCompleted = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        TServiceProcess process(folder, {"-n=K", "-once"}, env);
        if (process.WaitFor(std::chrono::milliseconds(moment(random))).has_value()) {
            ++passesCompleted;
            continue;
        }
        process.Signal(SIGKILL);
        ASSERT_TRUE(process.WaitFor(10s).has_value());
    }
    EXPECT_LT(Clock::now() - trialsStarted, 240s);
    const auto last = ostrel_test::RunService(folder, {"-n=K", "-once"}, 120s, env);
    ASSERT_EQ(last.exitCode, 0) << folder.LogText();

    std::map<std::string, std::vector<std::multiset<std::string>>> filesByDay;
    for (const std::string& name : FilesIn(ftp.Root())) {
        if (name.ends_with("_tmp")) {
            continue;  // an upload cut short, never given its final name
        }
        ASSERT_TRUE(name.ends_with(".csv") || name.ends_with(".inf")) << name;
        const std::string text = ReadFile(ftp.PathOf(name));
        if (name.ends_with(".inf")) {
            EXPECT_TRUE(text.rfind("ShopName\t", 0) == 0 && text.ends_with("\r\n")) << name;
            EXPECT_TRUE(fs::exists(ftp.PathOf(name.substr(0, name.size() - 4) + ".csv"))) << name;
            continue;
        }
        const auto lines = CompleteDataLines(text);
        ASSERT_TRUE(lines.has_value()) << "incomplete file under a final name: " << name;
        ASSERT_FALSE(lines->empty()) << name;
        std::set<std::string> days;
        for (const std::string& line : *lines) {
            days.insert(DayOf(line));
        }
        ASSERT_EQ(days.size(), 1u) << name;
        filesByDay[*days.begin()].emplace_back(lines->begin(), lines->end());
    }
    std::multiset<std::string> onServer;
    for (const auto& [day, files] : filesByDay) {
        for (const auto& file : files) {
            EXPECT_EQ(file, files.front()) << "two different files for " << day;
        }
        onServer.insert(files.front().begin(), files.front().end());
    }
    EXPECT_EQ(onServer, expected);
    TDateTime stored = 0;
    ASSERT_TRUE(CompactTextToDate(LastExport(db), stored));
    EXPECT_EQ(TdtTools::Date(stored), Today());
    RecordProperty("PassesCompletedBeforeTheirKill", passesCompleted);
}

}  // namespace
