/*
 * Exports the given back office once, into a fresh folder and a fresh test FTP server, for the
 * days from the given number of days ago up to yesterday. The complete data lines of every .csv
 * file the server received are collected into a multiset, so two exports can be compared whatever
 * the order of their lines or files. Duplicate lines are kept.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "service/service_process.h"
#include "service/uploads/upload_fixture.h"

namespace ostrel_test {

using namespace std::chrono_literals;

std::multiset<std::string> ReferenceExportLines(const TBackOfficeDb& db, int days,
                                                const std::map<std::string, std::string>& env) {
    TTestFtpServer ftp;
    TServiceFolder folder;
    folder.WriteConfig("R", FtpConfig(folder.Path().string(), db.Dsn(), ftp, "0"));
    // With days = 3 the range runs from Today() - 3 to Today() - 1, three days.
    const std::string range = TdtTools::ToString(Today() - days, TdtTools::FormDate) + ".." +
                              TdtTools::ToString(Today() - 1, TdtTools::FormDate);
    const auto run = RunService(folder, {"-n=R", "-export=" + range}, 60s, env);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::multiset<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(ftp.Root())) {
        if (entry.path().extension() != ".csv") {
            continue;
        }
        const auto data = CompleteDataLines(ReadFile(entry.path()));
        // A file without complete data lines fails the test, but the loop goes on and adds nothing
        // from that file.
        EXPECT_TRUE(data.has_value()) << entry.path();
        if (data) {
            lines.insert(data->begin(), data->end());
        }
    }
    // There must be more lines than days, so each day in the range gave at least one line, or some
    // day gave several.
    EXPECT_GT(lines.size(), static_cast<size_t>(days));
    return lines;
}

}  // namespace ostrel_test
