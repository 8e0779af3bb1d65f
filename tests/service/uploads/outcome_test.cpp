// What -once and -export report, as processes against the real FTP server: the exit
// status tells whether everything was exported and sent, the status text sent to
// systemd tells the last exported day and the files waiting; a log that cannot be
// written stops neither the export nor the upload; a last export date after today is
// reported.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/date_time.h"
#include "service/service_process.h"
#include "service/uploads/upload_fixture.h"
#include "support/backoffice_db.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_test::FtpConfig;
using ostrel_test::LastExport;
using ostrel_test::RunService;
using ostrel_test::SalesUpToYesterday;
using ostrel_test::SetLastExport;
using ostrel_test::TNotifySocket;
using ostrel_test::Today;
using ostrel_test::TServiceFolder;
using ::testing::HasSubstr;

size_t WaitingFiles(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().ends_with("_tmp") ? 1 : 0;
    }
    return count;
}

std::string Day(TDateTime day) {
    return TdtTools::ToString(day, TdtTools::FormDate);
}

TEST(PassOutcome, ExitStatusAndStatusTextTellWhatWasSent) {
    TBackOfficeDb db(SalesUpToYesterday(3, 5));
    TTestFtpServer ftp;
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    folder.WriteConfig("R", FtpConfig(dir, db.Dsn(), ftp, "300"));
    TNotifySocket notify(folder.Path() / "notify");
    const std::map<std::string, std::string> env{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()},
                                                 {"NOTIFY_SOCKET", notify.Path()}};
    const std::string yesterday = Day(Today() - 1);

    // The server is gone: everything is exported, nothing sent.
    ftp.Kill();
    const auto unsent = RunService(folder, {"-n=R", "-once"}, 120s, env);
    EXPECT_EQ(unsent.exitCode, 3) << folder.LogText();
    const size_t waiting = WaitingFiles(dir + "/eksport");
    EXPECT_EQ(waiting, 6u) << "three days, two files each";
    EXPECT_THAT(notify.Messages().back(),
                HasSubstr("(ostatni przebieg: eksport udany, wyeksportowano do dnia " + yesterday +
                          ", plików do wysłania: 6)"));
    const auto exportUnsent =
        RunService(folder, {"-n=R", "-export=" + yesterday + ".." + yesterday}, 120s, env);
    EXPECT_EQ(exportUnsent.exitCode, 3);
    EXPECT_THAT(exportUnsent.err, HasSubstr("nie wszystkie pliki wysłano: 8 czeka na wysyłkę"));

    // Back again: the waiting files go, and the pass says so.
    ftp.Start();
    const auto sent = RunService(folder, {"-n=R", "-once"}, 120s, env);
    EXPECT_EQ(sent.exitCode, 0) << folder.LogText();
    EXPECT_EQ(WaitingFiles(dir + "/eksport"), 0u);
    const auto messages = notify.Messages();
    bool exporting = false;
    for (const auto& message : messages) {
        exporting = exporting || message.find("STATUS=OstrelSrvR: eksportuje i wysyła") == 0;
    }
    EXPECT_TRUE(exporting);
    EXPECT_THAT(messages.back(),
                HasSubstr("(ostatni przebieg: eksport udany, wyeksportowano do dnia " + yesterday +
                          ", plików do wysłania: 0)"));
    const auto exportSent =
        RunService(folder, {"-n=R", "-export=" + yesterday + ".." + yesterday}, 120s, env);
    EXPECT_EQ(exportSent.exitCode, 0) << exportSent.err;
    EXPECT_THAT(exportSent.out, HasSubstr("Eksport zakończony (" + yesterday));

    // A period that cannot be written: the export failed.
    fs::remove_all(dir + "/eksport");
    db.Exec("delete from Konfig where ParGrupa = 'BrovikKonfig'");
    const auto failed = RunService(folder, {"-n=R", "-once"}, 120s, env);
    EXPECT_EQ(failed.exitCode, 1) << folder.LogText();
    EXPECT_THAT(notify.Messages().back(), HasSubstr("(ostatni przebieg: eksport nieudany"));
    const auto exportFailed =
        RunService(folder, {"-n=R", "-export=" + yesterday + ".." + yesterday}, 120s, env);
    EXPECT_EQ(exportFailed.exitCode, 1);
    EXPECT_THAT(exportFailed.err, HasSubstr("Eksport zakończony z błędami"));
    // Both say why, on stderr as in the log.
    for (const std::string& err : {failed.err, exportFailed.err}) {
        EXPECT_THAT(err, HasSubstr("Problem podczas zapisu danych do pliku.: [20] Błąd pliku " +
                                   dir + "/eksport/"));
        EXPECT_THAT(err, HasSubstr("Z powodu błędów przerywam eksport\n"));
    }
}

// A log file that cannot grow (at the size limit of the process's files, as on a full
// disk): the pass exports and sends all the same, and the log lines go to stderr.
TEST(PassOutcome, FullLogDiskStopsNeitherExportNorUpload) {
    TBackOfficeDb db(SalesUpToYesterday(2, 5));
    TTestFtpServer ftp;
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    folder.WriteConfig("F", FtpConfig(dir, db.Dsn(), ftp, "300"));
    constexpr std::uintmax_t kLimit = 16 << 20;
    const fs::path logPath = folder.Path() / ("ServiceF_" + Day(Today()) + ".log");
    std::ofstream(logPath).close();
    fs::resize_file(logPath, kLimit);
    const auto result = [&] {
        const ostrel_test::TFileSizeLimit full(kLimit);
        return RunService(folder, {"-n=F", "-once"}, 120s,
                          {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}});
    }();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Nie można zapisać dziennika " + dir + "/ServiceF_"));
    EXPECT_THAT(result.err, HasSubstr("File too large"));
    EXPECT_THAT(result.err, HasSubstr("|INFO   |Wysłano: "));
    EXPECT_THAT(result.err, HasSubstr("|INFO   |Zakończono pracę głównego wątku"));
    EXPECT_EQ(WaitingFiles(dir + "/eksport"), 0u);
    size_t onServer = 0;
    for (const auto& entry : fs::directory_iterator(ftp.Root())) {
        onServer += entry.path().extension() == ".csv" ? 1 : 0;
    }
    EXPECT_EQ(onServer, 2u);
}

// The back office records the last export a year after the clock's today. The newest sale
// is yesterday's: -once says so, moves the date back to today and ends well. With a sale
// recorded as sent booked tomorrow, the date stays: every -once says so and ends with 1,
// and -status warns.
TEST(PassOutcome, ALastExportDateAfterTodayIsReported) {
    TBackOfficeDb db(SalesUpToYesterday(2, 2));
    TTestFtpServer ftp;
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    folder.WriteConfig("A", FtpConfig(dir, db.Dsn(), ftp, "300"));
    const std::map<std::string, std::string> env{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};
    const TDateTime today = Today();
    const std::string ahead = "Data ostatniego eksportu w bazie (" + Day(today + 365) +
                              ") jest późniejsza niż dzisiejsza data serwera (" + Day(today) + ")";

    SetLastExport(db, today + 365);
    const auto moved = RunService(folder, {"-n=A", "-once"}, 120s, env);
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_THAT(folder.LogText(), HasSubstr("|WARNING|" + ahead));
    EXPECT_THAT(folder.LogText(),
                HasSubstr("|WARNING|Cofam datę ostatniego eksportu do " + Day(today)));
    EXPECT_EQ(LastExport(db), DateToCompactText(today, false));

    SetLastExport(db, today + 365);
    db.Exec(
        "insert into Paragon (ParId, KasaId, TypPar, DataCzas, Zmiana) values (999999, 1, 0, '" +
        Day(today + 1) + " 12:00:00', '" + Day(today + 1) + "')");
    for (int pass = 0; pass < 2; ++pass) {
        const auto kept = RunService(folder, {"-n=A", "-once"}, 120s, env);
        EXPECT_EQ(kept.exitCode, 1) << kept.err;
    }
    const std::string log = folder.LogText();
    const auto count = [&log](const std::string& text) {
        std::size_t found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("|WARNING|" + ahead), 3u) << log;
    EXPECT_EQ(count("Nie zmieniam daty ostatniego eksportu"), 2u);
    EXPECT_EQ(LastExport(db), DateToCompactText(today + 365, false));
    const auto status = RunService(folder, {"-n=A", "-status"}, 120s, env);
    EXPECT_THAT(status.out, HasSubstr("UWAGA! Data ostatniego eksportu jest późniejsza niż "
                                      "dzisiejsza data serwera (" +
                                      Day(today) + ")"));
}

}  // namespace
