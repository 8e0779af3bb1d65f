// The real program stopped at every step boundary of a period and of the upload (it ends
// there at once, as a kill would; builds with tests only, through OSTREL_TEST_STOP_AT),
// then run again to the end: every day of the range is on the server exactly once, with the
// lines a clean export gives, no file on the server is replaced, and nothing is left behind.
// By FTP and by SFTP, with and without packing; the real SQLite driver, the real FTP server,
// OpenSSH sshd, the real 7z.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/export_steps.h"
#include "service/service_process.h"
#include "service/uploads/upload_fixture.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"
#include "support/servers/child_process.h"
#include "support/ssh_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_test::CompleteDataLines;
using ostrel_test::DayOf;
using ostrel_test::FtpConfig;
using ostrel_test::LastExport;
using ostrel_test::Occurrences;
using ostrel_test::ReadFile;
using ostrel_test::ReferenceExportLines;
using ostrel_test::RunService;
using ostrel_test::SalesUpToYesterday;
using ostrel_test::SftpConfig;
using ostrel_test::Today;
using ostrel_test::TServiceFolder;

constexpr int kDays = 3;

// The data files on the server, unpacked where they came packed: the data lines of each.
std::vector<std::vector<std::string>> DataFilesOnServer(const std::string& root) {
    std::vector<std::vector<std::string>> files;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        std::string text;
        if (name.ends_with(".csv")) {
            text = ReadFile(entry.path());
        } else if (name.ends_with(".tar.gz")) {
            const std::string stamp = name.substr(0, name.size() - 7);
            text =
                RunProgramForOutput({"/bin/tar", "-xzOf", entry.path().string(), stamp + ".csv"});
        } else {
            EXPECT_TRUE(name.ends_with(".inf")) << "unexpected on the server: " << name;
            continue;
        }
        const auto lines = CompleteDataLines(text);
        EXPECT_TRUE(lines.has_value()) << "incomplete file under a final name: " << name;
        if (lines) {
            files.push_back(*lines);
        }
    }
    return files;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

void Empty(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        fs::remove_all(entry.path());
    }
}

// Each file on the server: its inode and modification time, which a second upload of the
// file (a new file renamed into its place) would change.
std::map<std::string, std::pair<ino_t, std::int64_t>> ServerFiles(const std::string& root) {
    std::map<std::string, std::pair<ino_t, std::int64_t>> files;
    for (const auto& entry : fs::directory_iterator(root)) {
        struct stat status {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
        files[entry.path().filename().string()] = {
            status.st_ino,
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    }
    return files;
}

// A stop after a file got its final name on the server and before the local rename leaves
// it pending: the next pass finds the final name on the server and counts the send as done
// instead of sending the file again (FTP and SFTP alike).
TEST(ServiceStops, EveryDayOnceAfterAStopAtAnyStep) {
    TBackOfficeDb db(SalesUpToYesterday(kDays, 5));
    const std::map<std::string, std::string> env{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};

    const std::multiset<std::string> expected = ReferenceExportLines(db, kDays, env);
    ASSERT_FALSE(::testing::Test::HasFailure());

    TTestFtpServer ftp;
    TTestSshServer sftp;
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    const std::string exportDir = dir + "/eksport";
    const std::string_view steps[] = {
        kStepWritten,   kStepSynced,        kStepPacked,   kStepPendingFirst, kStepPending,
        kStepCommitted, kStepReleasedFirst, kStepReleased, kStepSent,         kStepCleared};
    for (const bool bySftp : {false, true}) {
        const std::string root = bySftp ? sftp.Root() : ftp.Root();
        // The line of a file sent, and of one found sent before.
        const std::string sentLine = bySftp ? "Wysłano plik: " : "Wysłano: ";
        const std::string sentBeforeLine = "Już istnieje plik o nazwie: ";
        for (const bool packing : {false, true}) {
            auto config =
                bySftp ? SftpConfig(dir, db.Dsn(), sftp, "0") : FtpConfig(dir, db.Dsn(), ftp, "0");
            config.emplace_back("Archiwizacja", packing ? "1" : "0");
            config.emplace_back("Katalog7Zip", "/usr/bin");
            // Sent files kept without packing, deleted with it: both local steps after a send.
            config.emplace_back("UsunPlikiPoEksporcie", packing ? "1" : "0");
            folder.WriteConfig("S", config);
            for (const std::string_view step : steps) {
                // The second time: the first period (or file) is through, the second stops.
                const std::string stopAt = std::string(step) + ":2";
                SCOPED_TRACE(stopAt + (packing ? ", packing" : ", no packing") +
                             (bySftp ? ", SFTP" : ", FTP"));
                db.Exec("delete from Konfig where ParGrupa = 'BrovikKonfig'");
                Empty(exportDir);
                Empty(root);

                auto stopped = env;
                stopped.emplace("OSTREL_TEST_STOP_AT", stopAt);
                const auto first = RunService(folder, {"-n=S", "-once"}, 60s, stopped);
                const bool reachable = packing
                                           ? step != kStepPendingFirst && step != kStepReleasedFirst
                                           : step != kStepPacked;
                EXPECT_EQ(first.exitCode, reachable ? kStoppedAtStepExitCode : 0)
                    << first.err << folder.LogText();
                const auto sentBeforeStop = ServerFiles(root);

                // The stopped run's last INFO lines may not have reached the disk.
                const size_t logStart = folder.LogText().size();
                const auto clean = RunService(folder, {"-n=S", "-once"}, 60s, env);
                ASSERT_EQ(clean.exitCode, 0) << clean.err << folder.LogText();
                const std::string log = folder.LogText().substr(logStart);

                std::multiset<std::string> onServer;
                std::map<std::string, int> filesOfDay;
                for (const auto& lines : DataFilesOnServer(root)) {
                    std::set<std::string> days;
                    for (const std::string& line : lines) {
                        days.insert(DayOf(line));
                    }
                    ASSERT_EQ(days.size(), 1u);
                    ++filesOfDay[*days.begin()];
                    onServer.insert(lines.begin(), lines.end());
                }
                EXPECT_EQ(filesOfDay.size(), static_cast<size_t>(kDays));
                for (const auto& [day, count] : filesOfDay) {
                    EXPECT_EQ(count, 1) << day;
                }
                EXPECT_TRUE(onServer == expected) << onServer.size() << " lines on the server, "
                                                  << expected.size() << " in the database";
                // What was on the server is still the same file, never sent again; the rest
                // went there once.
                const auto sentAtEnd = ServerFiles(root);
                for (const auto& [name, identity] : sentBeforeStop) {
                    EXPECT_TRUE(sentAtEnd.contains(name) && sentAtEnd.at(name) == identity)
                        << name << " replaced";
                }
                size_t foundSent = 0;
                for (const auto& [name, identity] : sentAtEnd) {
                    const bool wasThere = sentBeforeStop.contains(name);
                    const size_t found = Occurrences(log, sentBeforeLine + name + ",");
                    const size_t sent =
                        Occurrences(log, sentLine + exportDir + "/" + name + "_tmp");
                    EXPECT_LE(found, wasThere ? 1u : 0u) << name << "\n" << log;
                    // FTP writes its sent line also for a file it finds sent before.
                    EXPECT_EQ(sent, wasThere ? (bySftp ? 0 : found) : 1) << name << "\n" << log;
                    foundSent += found;
                }
                // Only the file stopped between the two renames is found sent before.
                EXPECT_EQ(foundSent, step == kStepSent ? 1u : 0u) << log;
                // Nothing waits or is half made: only sent files kept under their final names.
                for (const std::string& name : Names(exportDir)) {
                    EXPECT_TRUE(!packing && (name.ends_with(".csv") || name.ends_with(".inf")))
                        << name;
                }
                EXPECT_EQ(LastExport(db).substr(0, 8), DateToCompactText(Today(), true));
            }
        }
    }
}

// Another writer holds the back office through a whole pass (reading goes on, writing
// waits): the commit of the first period gives up after its wait, the pass ends with status
// 1 and nothing sendable; once the writer is gone, a pass sends every day once.
TEST(ServiceStops, BusyBackOfficeFailsThePassAndTheNextSendsEveryDayOnce) {
    TBackOfficeDb db(SalesUpToYesterday(kDays, 5));
    TTestFtpServer ftp;
    TServiceFolder folder;
    const std::string dir = folder.Path().string();
    folder.WriteConfig("B", FtpConfig(dir, db.Dsn(), ftp, "0"));
    auto env = std::map<std::string, std::string>{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()},
                                                  {"OSTREL_TEST_KONFIG_WAIT_MS", "1000"}};
    {
        TBackOfficeHold writer(db, "begin immediate; insert into Kasa (KasaId) values (9999)");
        const auto busy = RunService(folder, {"-n=B", "-once"}, 120s, env);
        EXPECT_EQ(busy.exitCode, 1) << folder.LogText();
    }
    EXPECT_THAT(folder.LogText(),
                ::testing::HasSubstr("Nie udało się zapisać nowej daty ostatniego eksportu: "));
    EXPECT_TRUE(Names(dir + "/eksport").empty());
    EXPECT_TRUE(Names(ftp.Root()).empty());
    EXPECT_EQ(LastExport(db), "");

    const auto clean = RunService(folder, {"-n=B", "-once"}, 60s, env);
    ASSERT_EQ(clean.exitCode, 0) << folder.LogText();
    std::map<std::string, int> filesOfDay;
    for (const auto& lines : DataFilesOnServer(ftp.Root())) {
        ++filesOfDay[DayOf(lines.front())];
    }
    EXPECT_EQ(filesOfDay.size(), static_cast<size_t>(kDays));
    for (const auto& [day, count] : filesOfDay) {
        EXPECT_EQ(count, 1) << day;
    }
}

}  // namespace
