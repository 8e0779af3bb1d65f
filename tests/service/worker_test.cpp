// The worker's main routine in this process, against the real log and, where a
// connection is made, the real SQLite ODBC driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "log/srv_log.h"
#include "service/configure_command.h"
#include "service/pass_state.h"
#include "service/srv_thread.h"
#include "service/worker_fixture.h"
#include "support/backoffice_db.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel_test::TInstanceFolder;
using ostrel_test::WaitUntil;
using ::testing::HasSubstr;

// Data source name in the configurations that are expected to fail to connect. The failure line
// names it, and the tests count that line.
constexpr const char* kMissingDsn = "OstrelNoSuchSource";

// A worker with its own log in an instance folder.
class WorkerRun {
public:
    // The log is opened in the instance folder before Init hands it to the thread. OnTerminate
    // only sets terminated, which the tests poll to know the worker ended. The lambda captures
    // this, so the WorkerRun must outlive the thread.
    explicit WorkerRun(TInstanceFolder& folder) {
        OpenServiceLog(log, folder.Instance());
        thread.Init(&log, folder.Instance());
        thread.OnTerminate = [this] { terminated = true; };
    }
    TSrvLog log;
    TTarvaServiceThread thread;
    std::atomic<bool> terminated{false};
};

// The delay and interval are written as raw text, so tests can also supply values that are not
// numbers.
std::vector<std::pair<std::string, std::string>> MissingDsnConfig(const std::string& delay,
                                                                  const std::string& interval) {
    return {{"NazwaPolaczenia", kMissingDsn},
            {"Uzytkownik", "test"},
            {"IleMinutOczekiwaniaPrzedStartem", delay},
            {"CoIleSekundWymianaDanych", interval}};
}

// With no configuration file, the worker must log the missing file and then the unconfigured line,
// both SEVERE, then the end line, and never begin initialisation. The result is NotConfigured with
// a text combining both reasons.
TEST(WorkerLoop, UnconfiguredInstanceWritesTheTwoLinesAndEnds) {
    TBackOfficeDb::RegisterOdbcIni();
    TInstanceFolder folder;
    WorkerRun run(folder);
    run.thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return run.terminated.load(); }, 5s));
    EXPECT_TRUE(run.thread.Finished());

    const std::string log = folder.LogText();
    const size_t missing = log.find(
        "|SEVERE |Brak pliku konfiguracyjnego: " + folder.Path().string() + "/BrovikSrvW.conf");
    const size_t unconfigured = log.find("|SEVERE |Nie skonfigurowano usługi, proszę uruchomić \"" +
                                         ConfigureCommand("W") + "\".");
    const size_t end = log.find("|INFO   |Koniec działania usługi.");
    ASSERT_NE(missing, std::string::npos) << log;
    ASSERT_NE(unconfigured, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(missing, unconfigured);
    EXPECT_LT(unconfigured, end);
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Rozpoczęto inicjację")));
    EXPECT_EQ(run.thread.Result(), TWorkerResult::NotConfigured);
    EXPECT_EQ(run.thread.NotConfiguredText(),
              "Nie skonfigurowano usługi: brak pliku konfiguracyjnego " + folder.Path().string() +
                  "/BrovikSrvW.conf; proszę uruchomić \"" + ConfigureCommand("W") + "\".");
}

// A start delay that is negative or not a number is the default minute, with one
// WARNING; a real delay sleeps in steps that look at the stop request.
TEST(WorkerLoop, StartDelayIsGuardedAndInterruptible) {
    TBackOfficeDb::RegisterOdbcIni();
    struct Case {
        const char* delay;
        const char* waited;
        std::chrono::milliseconds minWait;
    };
    // Steps of 20 ms: the default minute (60 steps) takes about 1.2 s.
    for (const Case& c : {Case{"0", "0", 0ms}, Case{"-5", "1", 1100ms}, Case{"abc", "1", 1100ms},
                          Case{"= 2", "1", 1100ms}}) {
        TInstanceFolder folder;
        // The data source cannot be reached, so after initialisation begins the worker only
        // retries until Terminate below.
        folder.WriteConfig(MissingDsnConfig(c.delay, "1"));
        WorkerRun run(folder);
        run.thread.SetStepForTesting(20ms);
        const auto started = Clock::now();
        run.thread.Resume();
        EXPECT_TRUE(WaitUntil([&] { return folder.CountInLog("Rozpoczęto inicjację") > 0; }, 5s))
            << c.delay;
        EXPECT_GE(Clock::now() - started, c.minWait) << c.delay;
        EXPECT_THAT(folder.LogText(), HasSubstr(std::string("|FINE   |Czekam: ") + c.waited +
                                                " minut przed rozpoczęciem."));
        const size_t warnings = folder.CountInLog(
            std::string("|WARNING|Nieprawidłowa wartość parametru IleMinutOczekiwaniaPrzedStartem: "
                        "\"") +
            c.delay + "\"; przyjmuję 1 minutę.");
        // Exactly one warning per bad value, quoting it as written.
        EXPECT_EQ(warnings, std::string(c.delay) == "0" ? 0u : 1u) << c.delay;
        run.thread.Terminate();
        run.thread.WaitFor();
    }

    // A real 30-minute delay with the normal step. A stop asked 1.5 s into the wait must end the
    // worker within 1.2 s, before any connection attempt.
    TInstanceFolder folder;
    folder.WriteConfig(MissingDsnConfig("30", "0"));
    WorkerRun run(folder);
    run.thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return folder.CountInLog("minut przed rozpoczęciem.") > 0; }, 3s));
    std::this_thread::sleep_for(1500ms);
    const auto stopAsked = Clock::now();
    run.thread.Terminate();
    ASSERT_TRUE(WaitUntil([&] { return run.terminated.load(); }, 3s));
    // A bound this short holds only if the wait checks the stop request between steps rather than
    // sleeping through the whole delay.
    EXPECT_LT(Clock::now() - stopAsked, 1200ms);
    EXPECT_EQ(folder.CountInLog("Nie udało się połączyć z bazą"), 0u);
    EXPECT_THAT(folder.LogText(), HasSubstr("|INFO   |Zakończono pracę głównego wątku"));
}

TEST(WorkerLoop, ConnectionLoopRetriesAndStopsWithinASecond) {
    TBackOfficeDb::RegisterOdbcIni();
    {
        // Short steps: 60 of them pass quickly, the message keeps the 60 seconds.
        TInstanceFolder folder;
        // With 20 ms steps, the 60-second retry wait is 60 steps, about 1.2 s, so three failed
        // connections fit well inside the 10 s limit.
        folder.WriteConfig(MissingDsnConfig("0", "0"));
        WorkerRun run(folder);
        run.thread.SetStepForTesting(20ms);
        run.thread.Resume();
        EXPECT_TRUE(WaitUntil(
            [&] {
                return folder.CountInLog("Nie udało się połączyć z bazą: OstrelNoSuchSource") >= 3;
            },
            10s));
        run.thread.Terminate();
        run.thread.WaitFor();
        EXPECT_THAT(folder.LogText(),
                    HasSubstr("|WARNING|Nie udała się inicjacja wymiany danych, następna próba "
                              "inicjacji za 60 sekund."));
    }
    {
        // Normal steps here: the stop comes 1.5 s into the first 60-second retry wait. So exactly
        // one connection attempt must be logged, and the worker must end within 1.2 s of the
        // request.
        TInstanceFolder folder;
        folder.WriteConfig(MissingDsnConfig("0", "0"));
        WorkerRun run(folder);
        run.thread.Resume();
        ASSERT_TRUE(
            WaitUntil([&] { return folder.CountInLog("Nie udała się inicjacja") > 0; }, 5s));
        std::this_thread::sleep_for(1500ms);
        const auto stopAsked = Clock::now();
        run.thread.Terminate();
        ASSERT_TRUE(WaitUntil([&] { return run.terminated.load(); }, 3s));
        EXPECT_LT(Clock::now() - stopAsked, 1200ms);
        const std::string log = folder.LogText();
        EXPECT_EQ(folder.CountInLog("Nie udało się połączyć z bazą: OstrelNoSuchSource"), 1u)
            << log;
        EXPECT_THAT(log, ::testing::Not(HasSubstr("Zakończono inicjację wymiany danych")));
        EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono pracę głównego wątku"));
    }
}

// A single pass gives up after one failed connection: no retry, no pass, no success.
TEST(WorkerLoop, SinglePassEndsAfterOneFailedConnection) {
    TBackOfficeDb::RegisterOdbcIni();
    TInstanceFolder folder;
    // The configured delay is 30 minutes, yet the worker must end within 5 s. A single pass
    // therefore has to skip the start delay.
    folder.WriteConfig(MissingDsnConfig("30", "0"));
    WorkerRun run(folder);
    run.thread.SetSinglePass(true);
    run.thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return run.terminated.load(); }, 5s));
    EXPECT_EQ(run.thread.Result(), TWorkerResult::Ended);
    EXPECT_FALSE(run.thread.LastPass().Exported);
    const std::string log = folder.LogText();
    EXPECT_EQ(folder.CountInLog("Nie udało się połączyć z bazą: OstrelNoSuchSource"), 1u) << log;
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Nie udała się inicjacja")));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Zakończono inicjację wymiany danych")));
    EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono pracę głównego wątku"));
    // The outcome is kept for -status.
    const auto state = ReadPassState((folder.Path() / "BrovikSrvW.state").string());
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->Succeeded);
    EXPECT_EQ(state->Text, "Nie udało się połączyć z bazą: OstrelNoSuchSource");
}

// Passes against a real (empty) back office: the pause between them follows
// CoIleSekundWymianaDanych; a value below 1 or not a number (such as "= 300" written
// with blanks) is the default 300 s with one WARNING, never passes back to back.
TEST(WorkerLoop, PassesFollowTheInterval) {
    struct Case {
        const char* interval;
        std::chrono::milliseconds step;
        std::chrono::milliseconds minGap;
        std::chrono::milliseconds maxGap;
        bool warned;
    };
    // One step stands for one second of interval. "1" with 1000 ms steps gives gaps from 0.95 to
    // 2.5 s, and "2" with 5 ms steps gives two steps, at least 9 ms. The fallback 300 s becomes
    // 300 steps of 5 ms, 1.5 s, so its minimum is 1450 ms.
    const Case cases[] = {
        {"1", 1000ms, 950ms, 2500ms, false},
        {"2", 5ms, 9ms, 600ms, false},
        // 300 steps of 5 ms.
        {"0", 5ms, 1450ms, 4000ms, true},
        {"-3", 5ms, 1450ms, 4000ms, true},
        {"x", 5ms, 1450ms, 4000ms, true},
        {"= 300", 5ms, 1450ms, 4000ms, true},
    };
    for (const Case& c : cases) {
        TBackOfficeDb db;
        TInstanceFolder folder;
        folder.WriteConfig({{"NazwaPolaczenia", db.Dsn()},
                            {"Uzytkownik", "test"},
                            {"IleMinutOczekiwaniaPrzedStartem", "0"},
                            {"CoIleSekundWymianaDanych", c.interval}});
        WorkerRun run(folder);
        run.thread.SetStepForTesting(c.step);
        std::mutex mutex;
        std::vector<Clock::time_point> starts;
        std::vector<std::pair<int, bool>> passes;
        // The hook runs on the worker thread before each pass, so the mutex guards the vectors
        // that the test thread also reads.
        run.thread.SetBeforePassForTesting([&](int counter, bool sendPending) {
            std::lock_guard lock(mutex);
            starts.push_back(Clock::now());
            passes.emplace_back(counter, sendPending);
        });
        run.thread.Resume();
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return starts.size() >= 4;
            },
            20s))
            << c.interval;
        run.thread.Terminate();
        run.thread.WaitFor();
        ASSERT_GE(starts.size(), 4u) << c.interval << folder.LogText();
        // The gaps hold a pass against an empty database, which is quick.
        for (size_t i = 1; i < 4; ++i) {
            const auto gap = starts[i] - starts[i - 1];
            EXPECT_GE(gap, c.minGap) << c.interval;
            EXPECT_LE(gap, c.maxGap) << c.interval;
        }
        // The counter starts at 0, and sendPending is true on even counters, false on odd ones.
        const std::vector<std::pair<int, bool>> expected = {
            {0, true}, {1, false}, {2, true}, {3, false}};
        EXPECT_EQ(std::vector(passes.begin(), passes.begin() + 4), expected) << c.interval;
        EXPECT_THAT(folder.LogText(), HasSubstr("|FINEST |Zakończono inicjację wymiany danych"));
        EXPECT_EQ(folder.CountInLog(std::string("|WARNING|Nieprawidłowa wartość parametru "
                                                "CoIleSekundWymianaDanych: \"") +
                                    c.interval + "\"; przyjmuję 300 sekund."),
                  c.warned ? 1u : 0u)
            << c.interval;
    }
}

// A back office that another program holds when the worker starts is a failed connection
// like a refused login: logged, the WARNING, a wait and another attempt; a single pass
// ends with a failed pass. Neither ends the worker as a crash.
TEST(WorkerLoop, BusyBackOfficeAtStartIsAFailedConnection) {
    for (const bool single : {false, true}) {
        TBackOfficeDb db;
        TInstanceFolder folder;
        folder.WriteConfig({{"NazwaPolaczenia", db.Dsn()},
                            {"Uzytkownik", "test"},
                            {"IleMinutOczekiwaniaPrzedStartem", "0"},
                            {"CoIleSekundWymianaDanych", "1"}});
        WorkerRun run(folder);
        run.thread.SetStepForTesting(20ms);
        run.thread.SetSinglePass(single);
        std::atomic<int> passes{0};
        run.thread.SetBeforePassForTesting([&](int, bool) { ++passes; });
        // An exclusive transaction held by another connection keeps the database locked, so the
        // worker's connection fails with "database is locked".
        auto other = std::make_unique<TBackOfficeHold>(db, "begin exclusive");
        run.thread.Resume();
        if (single) {
            ASSERT_TRUE(WaitUntil([&] { return run.terminated.load(); }, 30s));
            EXPECT_EQ(run.thread.Result(), TWorkerResult::Ended);
            EXPECT_FALSE(run.thread.LastPass().Exported);
            // The connection never succeeded, so the pass hook must not have run.
            EXPECT_EQ(passes.load(), 0);
        } else {
            ASSERT_TRUE(
                WaitUntil([&] { return folder.CountInLog("Nie udała się inicjacja") > 0; }, 30s))
                << folder.LogText();
            // Releasing the lock lets the next attempt, 60 steps of 20 ms later, connect and reach
            // a pass.
            other.reset();
            EXPECT_TRUE(WaitUntil([&] { return passes.load() >= 1; }, 30s)) << folder.LogText();
            run.thread.Terminate();
            run.thread.WaitFor();
            EXPECT_EQ(run.thread.Result(), TWorkerResult::Ended);
            EXPECT_THAT(folder.LogText(),
                        HasSubstr("|WARNING|Nie udała się inicjacja wymiany danych, następna "
                                  "próba inicjacji za 60 sekund."));
            EXPECT_THAT(folder.LogText(),
                        HasSubstr("|FINEST |Zakończono inicjację wymiany danych"));
        }
        const std::string log = folder.LogText();
        EXPECT_THAT(log, HasSubstr("|SEVERE |Nie udało się połączyć z bazą: " + db.Dsn() +
                                   ", użytkownik: test"))
            << single;
        EXPECT_THAT(log, HasSubstr("database is locked")) << single;
        // The locked database must go through the connection-failure path, never the
        // unexpected-error line.
        EXPECT_THAT(log, ::testing::Not(HasSubstr("Nieoczekiwany błąd"))) << single;
        EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono pracę głównego wątku")) << single;
    }
}

TEST(WorkerLoop, PassCounterWrapsAfter6000) {
    TBackOfficeDb db;
    TInstanceFolder folder;
    folder.WriteConfig({{"NazwaPolaczenia", db.Dsn()},
                        {"Uzytkownik", "test"},
                        {"IleMinutOczekiwaniaPrzedStartem", "0"},
                        {"CoIleSekundWymianaDanych", "1"}});
    WorkerRun run(folder);
    run.thread.SetStepForTesting(1ms);
    std::mutex mutex;
    std::vector<std::pair<int, bool>> passes;
    // Starting at 5999 brings the wrap within four passes. The expected list shows the counter
    // reaching 6000 and then 0, so 6001 values make up one cycle; both 6000 and 0 are even and
    // carry sendPending.
    run.thread.SetFirstPassCounterForTesting(5999);
    run.thread.SetBeforePassForTesting([&](int counter, bool sendPending) {
        std::lock_guard lock(mutex);
        passes.emplace_back(counter, sendPending);
        // Terminating from inside the hook on the fourth pass keeps exactly four entries. The
        // mutex is already held, so passes is not read unguarded.
        if (passes.size() == 4) {
            run.thread.Terminate();
        }
    });
    run.thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return run.terminated.load(); }, 15s));
    const std::vector<std::pair<int, bool>> expected = {
        {5999, false}, {6000, true}, {0, true}, {1, false}};
    EXPECT_EQ(passes, expected);
}

}  // namespace

namespace {

// What the watchdog hears: the worker looks alive while it rests, while it waits on the
// back office before that wait's deadline, or while it asked its stop question lately.
TEST(WorkerLoop, LooksAliveOnlyWithinItsLimits) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    const Clock::time_point now = Clock::now();
    // "Quiet" means the time since the worker last asked whether to stop. Cases are placed at
    // kQuietLimit plus or minus a margin.
    const auto quiet = TTarvaServiceThread::kQuietLimit;
    struct TCase {
        const char* Name;
        Clock::duration SinceSign;
        bool Resting;
        std::optional<Clock::duration> ToDeadline;
        bool Alive;
    };
    const TCase cases[] = {
        {"asked lately", 1s, false, std::nullopt, true},
        {"quiet too long", quiet + 1s, false, std::nullopt, false},
        {"quiet, but resting at the gate", quiet + 1h, true, std::nullopt, true},
        {"waits on the back office within its limits", quiet + 1s, false, 5s, true},
        {"waits on the back office past its limits", 1s, false, -1s, false},
        {"resting while a wait overran", 1s, true, -1s, true},
    };
    for (const TCase& c : cases) {
        // A case without ToDeadline passes nullopt: no back-office wait is in progress. In these
        // cases resting keeps the worker alive regardless of quiet time or an overrun deadline. A
        // future deadline keeps it alive beyond the quiet limit, and a passed deadline makes it
        // not alive even right after a stop question.
        std::optional<Clock::time_point> deadline;
        if (c.ToDeadline) {
            deadline = now + *c.ToDeadline;
        }
        EXPECT_EQ(TTarvaServiceThread::LooksAlive(now, now - c.SinceSign, c.Resting, deadline),
                  c.Alive)
            << c.Name;
    }
}

}  // namespace
