/*
 * Drives TSrvLog through real files in the fixture's directory and compares their names and bytes.
 * Each test opens a log, writes under the fixture's clock, flushes or closes, and then reads the
 * files back. The cases cover the line format and levels, file naming per day and in configuration
 * mode, and size limits with timestamped or numbered files. They also cover when buffered lines
 * reach the disk and what happens when several threads or several log objects write at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "log/srv_log.h"
#include "log/srv_log_fixture.h"
#include "platform/clock.h"
#include "platform/instance_home.h"

namespace {

namespace fs = std::filesystem;

TEST_F(SrvLogTest, LineFormatAndLevels) {
    TSrvLog log;
    // An empty directory means the instance home. kOneFile with suffix "2" gives Service2.log with
    // no date in the name. In the later tests the last two arguments act as a byte limit and a
    // file count; here both are -1.
    ASSERT_TRUE(log.Open("", TSrvLog::kOneFile, "2", -1, -1));
    EXPECT_EQ(log.CurrentPath(), PathOf("Service2.log"));
    log.Level = INFO;
    // FINE is below the INFO level, so this line never appears in the file.
    log.Write(FINE, "pominięty");
    log.Write(INFO, "Rozpoczęto pracę usługi");
    log.Write(SEVERE, "błąd");
    log.Write(WARNING, "ostrzeżenie");
    // A level outside the known ones is still written, but with a blank seven-character level
    // column.
    log.Write(-1, "spoza zakresu");
    // Each CRLF becomes ": ", so one entry stays one file line. Lone LF or CR, as in the next
    // write, pass through unchanged.
    log.Write(INFO, "jeden\r\ndwa\r\ntrzy");
    log.Write(INFO, "lone\nLF and lone\rCR");
    // A run of breaks collapses into one separator: "x\r\r\n\ny" gives "x: y".
    log.Write(INFO, "x\r\r\n\ny");
    // An exception's title and description, then a context that already ends in ": ".
    log.Write(INFO, "[-1] Brak połączenia SFTP\r\nNajpierw należy się zalogować\r\n");
    // A trailing break is dropped, and no second colon is added after a text that already ends in
    // ": ". This write gives "Błąd: [7] tytuł: opis: koniec".
    log.Write(INFO, "Błąd: \r\n[7] tytuł\r\n\r\nopis:\r\nkoniec");
    // The byte that is not valid UTF-8 comes out as EF BF BD, the UTF-8 replacement character.
    log.Write(INFO, "bajt \xB9 spoza UTF-8");
    log.Level = FINEST;
    log.Write(FINE, "fine");
    log.Write(FINEST, "finest");
    // The time of each line, also a millisecond apart across a second.
    SetNow({2024, 3, 5, 14, 7, 9, 999});
    log.Write(INFO, "przed");
    SetNow({2024, 3, 5, 14, 7, 10, 0});
    log.Write(INFO, "po");
    // The year column is not cut to two digits: 2100 prints as 100.
    SetNow({2100, 1, 2, 3, 4, 5, 6});
    log.Write(INFO, "rok");
    // Lines below WARNING wait in memory, so Flush is needed before the file is read.
    log.Flush();

    EXPECT_EQ(
        Content("Service2.log"),
        "05-03-24|14:07:09|INFO   |Rozpoczęto pracę usługi\r\n"
        "05-03-24|14:07:09|SEVERE |błąd\r\n"
        "05-03-24|14:07:09|WARNING|ostrzeżenie\r\n"
        "05-03-24|14:07:09|       |spoza zakresu\r\n"
        "05-03-24|14:07:09|INFO   |jeden: dwa: trzy\r\n"
        "05-03-24|14:07:09|INFO   |lone\nLF and lone\rCR\r\n"
        "05-03-24|14:07:09|INFO   |x: y\r\n"
        "05-03-24|14:07:09|INFO   |[-1] Brak połączenia SFTP: Najpierw należy się zalogować\r\n"
        "05-03-24|14:07:09|INFO   |Błąd: [7] tytuł: opis: koniec\r\n"
        "05-03-24|14:07:09|INFO   |bajt \xEF\xBF\xBD spoza UTF-8\r\n"
        "05-03-24|14:07:09|FINE   |fine\r\n"
        "05-03-24|14:07:09|FINEST |finest\r\n"
        "05-03-24|14:07:09|INFO   |przed\r\n"
        "05-03-24|14:07:10|INFO   |po\r\n"
        "02-01-100|03:04:05|INFO   |rok\r\n");
}

TEST_F(SrvLogTest, CloseDropsLinesUntilOpenAgain) {
    TSrvLog log;
    // Writing before Open drops the line without failing.
    log.Write(INFO, "przed otwarciem");
    // A directory with a trailing slash and an empty suffix gives Service_<date>.log in
    // kFilePerDay mode.
    ASSERT_TRUE(log.Open(dir_.string() + "/", TSrvLog::kFilePerDay, "", -1, -1));
    EXPECT_EQ(log.CurrentPath(), PathOf("Service_2024-03-05.log"));
    log.Write(INFO, "pierwsza");
    log.Close();
    EXPECT_EQ(log.CurrentPath(), "");
    // Between Close and Open lines are dropped, so this one is missing from the expected content.
    log.Write(INFO, "po zamknięciu");
    // Reopening appends to the same daily file, so "pierwsza" is kept ahead of "druga".
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", -1, -1));
    log.Write(INFO, "druga");
    log.Flush();
    EXPECT_EQ(Content("Service_2024-03-05.log"),
              "05-03-24|14:07:09|INFO   |pierwsza\r\n05-03-24|14:07:09|INFO   |druga\r\n");

    TSrvLog unopenable;
    // Open returns false when the directory does not exist, and a later Write on that log is
    // tolerated.
    EXPECT_FALSE(unopenable.Open(PathOf("brak"), TSrvLog::kFilePerDay, "", -1, -1));
    unopenable.Write(SEVERE, "nic");
}

TEST_F(SrvLogTest, ConfigurationModeWritesOneSrvKonfFile) {
    TSrvLog log;
    // In configuration mode the file is SrvKonf<suffix>.log, and a change of day does not start a
    // new file.
    log.SetConfigMode(true);
    OpenServiceLog(log, "2");
    log.Write(INFO, "okno");
    SetNow({2024, 3, 6, 0, 0, 1, 0});
    log.Write(INFO, "następny dzień");
    log.Flush();
    EXPECT_EQ(Names(), std::set<std::string>{"SrvKonf2.log"});
    EXPECT_EQ(Content("SrvKonf2.log"),
              "05-03-24|14:07:09|INFO   |okno\r\n06-03-24|00:00:01|INFO   |następny dzień\r\n");
}

TEST_F(SrvLogTest, NewFileOnTheFirstLineOfANewDay) {
    TSrvLog log;
    OpenServiceLog(log, "2");
    SetNow({2024, 3, 5, 23, 59, 59, 999});
    log.Write(INFO, "wieczór");
    // The day switch is decided by the clock at each write. The first line after midnight opens
    // Service2_2024-03-06.log, and the evening line stays in the old file.
    SetNow({2024, 3, 6, 0, 0, 0, 5});
    log.Write(INFO, "północ");
    log.Write(INFO, "rano");
    log.Flush();
    EXPECT_EQ(log.CurrentPath(), PathOf("Service2_2024-03-06.log"));
    EXPECT_EQ(Names(),
              (std::set<std::string>{"Service2_2024-03-05.log", "Service2_2024-03-06.log"}));
    EXPECT_EQ(Content("Service2_2024-03-05.log"), "05-03-24|23:59:59|INFO   |wieczór\r\n");
    EXPECT_EQ(Content("Service2_2024-03-06.log"),
              "06-03-24|00:00:00|INFO   |północ\r\n06-03-24|00:00:00|INFO   |rano\r\n");
}

TEST_F(SrvLogTest, OversizedFileIsMovedAsideWithATimestamp) {
    TSrvLog log;
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", 100, -1));
    // The prefix "05-03-24|14:07:09|INFO   |" is 26 bytes. Adding 22 characters and CRLF gives 50
    // bytes.
    const std::string text(22, 'a');  // 50 bytes a line
    log.Write(INFO, text);
    log.Write(INFO, text);
    // The size is checked against the limit before each line. Before this write the file holds 100
    // bytes, which is not above 100, so the line goes in and the file grows to 150.
    log.Write(INFO, text);  // 100 bytes are not above the limit
    // The file holds 150 bytes, which is above 100, so the next write moves it aside. The new name
    // carries that write's time, 14-07-10-456.
    SetNow({2024, 3, 5, 14, 7, 10, 456});
    log.Write(INFO, "nowy plik");
    log.Flush();

    const std::string line = "05-03-24|14:07:09|INFO   |" + text + "\r\n";
    EXPECT_EQ(Names(), (std::set<std::string>{"Service_2024-03-05.log",
                                              "Service_2024-03-05_14-07-10-456.log"}));
    EXPECT_EQ(Content("Service_2024-03-05_14-07-10-456.log"), line + line + line);
    EXPECT_EQ(Content("Service_2024-03-05.log"), "05-03-24|14:07:10|INFO   |nowy plik\r\n");
}

TEST_F(SrvLogTest, FileAboveTheLimitAtOpenIsMovedBeforeTheFirstLine) {
    // A 101-byte file is already above the limit at Open. It is moved aside with the open-time
    // stamp before anything is written.
    CreateFile("Service_2024-03-05.log", std::string(101, 'x'));
    TSrvLog log;
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", 100, -1));
    log.Write(INFO, "pierwsza");
    log.Flush();
    EXPECT_EQ(Content("Service_2024-03-05_14-07-09-123.log"), std::string(101, 'x'));
    EXPECT_EQ(Content("Service_2024-03-05.log"), "05-03-24|14:07:09|INFO   |pierwsza\r\n");
}

TEST_F(SrvLogTest, NumberedRotationKeepsCountFiles) {
    CreateFile("Service.log", "A" + std::string(20, '.'));
    CreateFile("Service_1.log", "B");
    CreateFile("Service_2.log", "C");
    TSrvLog log;
    // A count of 3 switches to numbered files, with no date in the names. At Open the 21-byte
    // Service.log is above 10, so the files shift: "C" in _2 is dropped, _1 becomes _2, the base
    // becomes _1, and an empty base is started.
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", 10, 3));
    EXPECT_EQ(log.CurrentPath(), PathOf("Service.log"));
    EXPECT_EQ(Content("Service_1.log"), "A" + std::string(20, '.'));
    EXPECT_EQ(Content("Service_2.log"), "B");
    EXPECT_EQ(Content("Service.log"), "");

    log.Write(INFO, "pierwsza");
    // "pierwsza" is 35 bytes, above 10, so before "druga" the files shift again and "B" falls off
    // the end.
    log.Write(INFO, "druga");  // the first line already passed the limit
    log.Flush();

    const std::string line1 = "05-03-24|14:07:09|INFO   |pierwsza\r\n";
    const std::string line2 = "05-03-24|14:07:09|INFO   |druga\r\n";
    EXPECT_EQ(Names(), (std::set<std::string>{"Service.log", "Service_1.log", "Service_2.log"}));
    EXPECT_EQ(Content("Service.log"), line2);
    EXPECT_EQ(Content("Service_1.log"), line1);
    EXPECT_EQ(Content("Service_2.log"), "A" + std::string(20, '.'));

    // A new day changes nothing with numbered files.
    SetNow({2024, 3, 6, 0, 0, 1, 0});
    log.Write(INFO, "trzecia");
    log.Flush();
    EXPECT_EQ(Names(), (std::set<std::string>{"Service.log", "Service_1.log", "Service_2.log"}));
    EXPECT_EQ(Content("Service.log"), "06-03-24|00:00:01|INFO   |trzecia\r\n");
    EXPECT_EQ(Content("Service_1.log"), line2);
    EXPECT_EQ(Content("Service_2.log"), line1);
}

TEST_F(SrvLogTest, UndeletableNumberedFileIsMovedAside) {
    CreateFile("Service.log", "A" + std::string(20, '.'));
    CreateFile("Service_1.log", "B");
    // A non-empty directory takes the place of Service_2.log. When the shift drops it, it is
    // renamed aside under the date-and-time stamp, which has no .log ending here, and its content
    // is kept.
    fs::create_directory(PathOf("Service_2.log"));
    CreateFile("Service_2.log/zajety", "C");

    TSrvLog log;
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", 10, 3));
    log.Write(INFO, "pierwsza");
    log.Flush();

    EXPECT_EQ(Names(), (std::set<std::string>{"Service.log", "Service_1.log", "Service_2.log",
                                              "Service_2024-03-05_14-07-09-123"}));
    EXPECT_EQ(Content("Service_2024-03-05_14-07-09-123/zajety"), "C");
    EXPECT_EQ(Content("Service_2.log"), "B");
    EXPECT_EQ(Content("Service_1.log"), "A" + std::string(20, '.'));
    EXPECT_EQ(Content("Service.log"), "05-03-24|14:07:09|INFO   |pierwsza\r\n");
}

TEST_F(SrvLogTest, LimitsAsTheOpenerGivesThem) {
    // Sparse files stand in for big logs: only the size matters.
    auto sparse = [this](const std::string& name, std::int64_t size) {
        // The file is created empty and then resized, so no data is written.
        CreateFile(name, "");
        fs::resize_file(PathOf(name), static_cast<std::uintmax_t>(size));
    };
    struct Case {
        int megabytes;  // -1: a size the configuration did not give as a number
        std::int64_t limit;
    };
    // Megabytes count as 1,048,576 bytes, so 50 MB is 52,428,800. The values 0, 100, 5000 and -1
    // all give 104,857,600.
    const Case cases[] = {
        {50, 52'428'800},    {0, 104'857'600},  {100, 104'857'600},
        {5000, 104'857'600}, {-1, 104'857'600},
    };
    for (const auto& c : cases) {
        const TLogFileLimits limits{3, c.megabytes};
        // A file exactly at the limit is left in place. Only one byte more, further down, shifts
        // it to _1.
        sparse("Service2.log", c.limit);
        {
            TSrvLog log;
            OpenServiceLog(log, "2", limits);
            EXPECT_EQ(log.CurrentPath(), PathOf("Service2.log")) << c.megabytes;
        }
        EXPECT_FALSE(fs::exists(PathOf("Service2_1.log"))) << c.megabytes << ": at the limit";

        sparse("Service2.log", c.limit + 1);
        {
            TSrvLog log;
            OpenServiceLog(log, "2", limits);
        }
        EXPECT_EQ(fs::file_size(PathOf("Service2_1.log")), static_cast<std::uintmax_t>(c.limit + 1))
            << c.megabytes << ": above the limit";
        EXPECT_EQ(fs::file_size(PathOf("Service2.log")), 0u) << c.megabytes;
        // This removes _1 so the next case starts from a single base file.
        fs::remove(PathOf("Service2_1.log"));
    }

    // No limits, or a count of 1: one file a day.
    fs::remove(PathOf("Service2.log"));
    {
        TSrvLog log;
        // Empty limits give one file per day, named with the date.
        OpenServiceLog(log, "2", {});
        EXPECT_EQ(log.CurrentPath(), PathOf("Service2_2024-03-05.log"));
    }
    sparse("Service2_2024-03-05.log", 52'428'801);
    {
        TSrvLog log;
        // A count of 1 with 50 MB keeps the daily name. The oversized file is moved aside with a
        // time stamp and not numbered, leaving an empty base.
        OpenServiceLog(log, "2", {1, 50});
        EXPECT_EQ(log.CurrentPath(), PathOf("Service2_2024-03-05.log"));
        EXPECT_EQ(fs::file_size(PathOf("Service2_2024-03-05.log")), 0u);
        EXPECT_TRUE(fs::exists(PathOf("Service2_2024-03-05_14-07-09-123.log")));
    }
}

// Two threads write at once while the clock moves on by a millisecond a call
// and files are moved aside: every line arrives once, whole.
TEST_F(SrvLogTest, ConcurrentWritersLoseNoLine) {
    constexpr int kLinesPerThread = 10'000;
    const TDateTime start = now_.load();
    std::atomic<long> ticks{0};
    // Each clock call, from either thread, returns one millisecond more than the last. About
    // 20,000 calls stay within the same day, which the format regex relies on.
    SetClockForTesting([&] { return start + ticks++ * TdtTools::EncodeTime(0, 0, 0, 1); });

    TSrvLog log;
    // The 100,000-byte limit with count -1 makes files be moved aside with time stamps while the
    // threads write.
    ASSERT_TRUE(log.Open("", TSrvLog::kOneFile, "", 100'000, -1));
    auto writer = [&log](int thread) {
        for (int i = 0; i < kLinesPerThread; ++i) {
            log.Write(INFO, "wątek " + std::to_string(thread) + " wiersz " + std::to_string(i) +
                                " zażółć gęślą jaźń");
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();
    log.Close();

    // Only the year is fixed, because the clock moves on across minutes.
    const std::regex format(
        R"(\d\d-\d\d-24\|\d\d:\d\d:\d\d\|INFO   \|wątek ([12]) wiersz (\d+) zażółć gęślą jaźń)");
    std::map<int, std::vector<int>> seen;
    int files = 0;
    for (const auto& name : Names()) {
        ++files;
        const std::string content = Content(name);
        ASSERT_GE(content.size(), 2u);
        // Every file ends in CRLF, so no line is split between two files.
        ASSERT_EQ(content.substr(content.size() - 2), "\r\n") << name;
        std::size_t begin = 0;
        while (begin < content.size()) {
            const std::size_t end = content.find("\r\n", begin);
            // The last search always finds CRLF, because the file's final CRLF was checked just
            // above.
            const std::string line = content.substr(begin, end - begin);
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, format)) << name << ": " << line;
            seen[std::stoi(match[1])].push_back(std::stoi(match[2]));
            begin = end + 2;
        }
    }
    // Each line is about 75 bytes, so 20,000 lines make roughly 1.5 MB, or some fifteen files of
    // 100,000 bytes.
    EXPECT_GT(files, 5) << "the size limit moved files aside";
    for (int thread : {1, 2}) {
        std::vector<int>& numbers = seen[thread];
        ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kLinesPerThread)) << thread;
        // The two threads' lines interleave across files. After the size check, the sort checks
        // that each number from 0 to 9,999 appears exactly once.
        std::sort(numbers.begin(), numbers.end());
        for (int i = 0; i < kLinesPerThread; ++i) {
            ASSERT_EQ(numbers[i], i) << thread;
        }
    }
}

// Two logs of one file, each with its own open file (two processes of an instance,
// or the service and a -once): every line arrives, none overwrites another.
TEST_F(SrvLogTest, TwoWritersOfOneFileNeverOverwriteEachOther) {
    TSrvLog first;
    TSrvLog second;
    ASSERT_TRUE(first.Open("", TSrvLog::kOneFile, "", -1, -1));
    // Both objects append to one Service.log. A flush after each write puts the lines in call
    // order, and each write lands at the file's current end rather than over the other's line.
    ASSERT_TRUE(second.Open("", TSrvLog::kOneFile, "", -1, -1));
    for (const auto& [log, text] : {std::pair{&first, "a1"}, std::pair{&second, "b1"},
                                    std::pair{&first, "a2"}, std::pair{&second, "b2"}}) {
        log->Write(INFO, text);
        log->Flush();
    }
    EXPECT_EQ(Content("Service.log"),
              "05-03-24|14:07:09|INFO   |a1\r\n05-03-24|14:07:09|INFO   |b1\r\n"
              "05-03-24|14:07:09|INFO   |a2\r\n05-03-24|14:07:09|INFO   |b2\r\n");
}

// Lines below WARNING wait in memory; a WARNING or SEVERE line is in the file, with
// every line before it, when Write returns.
TEST_F(SrvLogTest, WarningAndSevereLinesAreInTheFileWhenWriteReturns) {
    struct Case {
        int level;
        const char* suffix;
        const char* name;
    };
    // SEVERE is padded to the seven-character level column.
    for (const Case& c : {Case{WARNING, "W", "WARNING"}, Case{SEVERE, "S", "SEVERE "}}) {
        TSrvLog log;
        ASSERT_TRUE(log.Open("", TSrvLog::kOneFile, c.suffix, -1, -1));
        const std::string file = std::string("Service") + c.suffix + ".log";
        const auto start = std::chrono::steady_clock::now();
        log.Write(FINEST, "szczegół");
        log.Write(INFO, "informacja");
        const std::string early = Content(file);
        // Only when the log's own second cannot have passed yet.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
            EXPECT_EQ(early, "") << c.name << ": lines below WARNING wait in memory";
        }
        // A WARNING or SEVERE line makes Write first write out every waiting line, in order,
        // before it returns.
        log.Write(c.level, "problem");
        EXPECT_EQ(Content(file), std::string("05-03-24|14:07:09|FINEST |szczegół\r\n"
                                             "05-03-24|14:07:09|INFO   |informacja\r\n"
                                             "05-03-24|14:07:09|") +
                                     c.name + "|problem\r\n")
            << c.name;
    }
}

// Lines in memory reach the file within about a second without another call, and at
// once on Flush, Close and when the log ends.
TEST_F(SrvLogTest, LinesInMemoryReachTheFile) {
    const std::string line = "05-03-24|14:07:09|FINEST |sam\r\n";
    {
        TSrvLog log;
        ASSERT_TRUE(log.Open("", TSrvLog::kOneFile, "1", -1, -1));
        log.Write(FINEST, "sam");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // This polls for up to ten seconds until the log's own thread writes the line without any
        // call from the test.
        while (Content("Service1.log").empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(Content("Service1.log"), line) << "written by the log's own thread";
        log.Write(FINEST, "sam");
        log.Flush();
        EXPECT_EQ(Content("Service1.log"), line + line) << "Flush";
        log.Write(FINEST, "sam");
        log.Close();
        EXPECT_EQ(Content("Service1.log"), line + line + line) << "Close";
        // After reopening, the line written next reaches the file only when the log is destroyed
        // at the end of the block.
        ASSERT_TRUE(log.Open("", TSrvLog::kOneFile, "1", -1, -1));
        log.Write(FINEST, "sam");
    }
    EXPECT_EQ(Content("Service1.log"), line + line + line + line) << "the end of the log";
}

// Writers at every level while another thread writes out what is in memory and the
// log's own thread does too: every line arrives once, whole, and each writer's lines
// keep their order.
TEST_F(SrvLogTest, WritersAndFlushesAtOnceLoseNoLine) {
    constexpr int kLinesPerThread = 400;
    TSrvLog log;
    ASSERT_TRUE(log.Open("", TSrvLog::kOneFile, "", -1, -1));
    std::atomic<bool> writing{true};
    auto writer = [&log](int thread) {
        for (int i = 0; i < kLinesPerThread; ++i) {
            // Every fiftieth line, 8 per thread, is WARNING and forces a write-out. Other even
            // lines are FINEST and odd lines are INFO.
            const int level = i % 50 == 0 ? WARNING : i % 2 == 0 ? FINEST : INFO;
            log.Write(level, "wątek " + std::to_string(thread) + " wiersz " + std::to_string(i));
            if (i % 100 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    };
    std::thread flusher([&] {
        while (writing) {
            log.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();
    writing = false;
    flusher.join();
    log.Close();

    const std::string content = Content("Service.log");
    const std::regex format(
        R"(05-03-24\|14:07:09\|(FINEST |INFO   |WARNING)\|wątek ([12]) wiersz (\d+))");
    std::map<int, std::vector<int>> seen;
    std::size_t begin = 0;
    while (begin < content.size()) {
        const std::size_t end = content.find("\r\n", begin);
        ASSERT_NE(end, std::string::npos);
        const std::string line = content.substr(begin, end - begin);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, format)) << line;
        seen[std::stoi(match[2])].push_back(std::stoi(match[3]));
        begin = end + 2;
    }
    for (int thread : {1, 2}) {
        std::vector<int> expected(kLinesPerThread);
        for (int i = 0; i < kLinesPerThread; ++i) {
            expected[i] = i;
        }
        // Without sorting, each thread's numbers must appear in the order written, not just once
        // each.
        EXPECT_EQ(seen[thread], expected) << thread;
    }
}

// stderr of this process redirected to a file while the object lives.
}  // namespace
