// The control events of the service object, run in this process the way the host
// runs them, with the worker waiting in its connection loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "service/ostrel_srv.h"
#include "service/worker_fixture.h"
#include "support/backoffice_db.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel_test::TInstanceFolder;
using ostrel_test::WaitUntil;
using ::testing::HasSubstr;
using ::testing::Not;

struct ServiceRun {
    explicit ServiceRun(TInstanceFolder& folder, const std::string& logLevel = "4") {
        folder.WriteConfig({{"NazwaPolaczenia", "OstrelNoSuchSource"},
                            {"Uzytkownik", "test"},
                            {"LogLevel", logLevel},
                            {"IleMinutOczekiwaniaPrzedStartem", "0"}});
        service.InstanceName = folder.Instance();
        service.OnWorkerParked = [this] { parked = true; };
        service.OnWorkerTerminated = [this] { terminated = true; };
    }
    // The worker notifies from its own thread.
    std::vector<std::string> Notifications() {
        std::lock_guard lock(notificationsMutex);
        return notifications;
    }
    std::mutex notificationsMutex;
    std::vector<std::string> notifications;
    TOstrelSrv service{[this](const std::string& state) {
        std::lock_guard lock(notificationsMutex);
        notifications.push_back(state);
    }};
    std::atomic<bool> parked{false};
    std::atomic<bool> terminated{false};
};

TEST(ServiceObject, PauseHoldsTheWorkerAndStopWhilePausedEndsIt) {
    TBackOfficeDb::RegisterOdbcIni();
    TInstanceFolder folder("P");
    ServiceRun run(folder);
    bool started = false;
    run.service.ServiceStart(started);
    ASSERT_TRUE(started);
    EXPECT_EQ(run.Notifications().front(), "READY=1\nSTATUS=OstrelSrv: praca");
    ASSERT_TRUE(WaitUntil([&] { return folder.CountInLog("Nie udała się inicjacja") > 0; }, 5s));

    bool paused = false;
    run.service.ServicePause(paused);
    EXPECT_TRUE(paused);
    // The worker sleeps in one-second steps; it reaches its gate within one.
    ASSERT_TRUE(WaitUntil([&] { return run.parked.load(); }, 1500ms));
    run.service.WorkerParked();
    EXPECT_EQ(run.service.Status(), TServiceStatus::Paused);
    const std::string pausedLog = folder.LogText();
    EXPECT_THAT(pausedLog, HasSubstr("|FINEST |---=== PAUSE ===---"));
    EXPECT_THAT(pausedLog, HasSubstr("|FINEST |Wstrzymanie działania usługi."));

    bool continued = false;
    run.service.ServiceContinue(continued);
    EXPECT_TRUE(continued);
    // FINEST lines reach the file within a second.
    EXPECT_TRUE(WaitUntil(
        [&] { return folder.CountInLog("|FINEST |Wznowienie działania usługi.") > 0; }, 3s));
    EXPECT_THAT(folder.LogText(), HasSubstr("|FINEST |---=== CONTINUE ===---"));

    // Paused again at once: the worker may still wait at its gate, which then
    // completes the pause without a new event.
    run.parked = false;
    run.service.ServicePause(paused);
    ASSERT_TRUE(WaitUntil(
        [&] { return run.parked || folder.CountInLog("Wstrzymanie działania usługi.") == 2; },
        1500ms));
    run.service.WorkerParked();
    EXPECT_EQ(folder.CountInLog("Wstrzymanie działania usługi."), 2u);
    const auto stopAsked = Clock::now();
    bool stopped = false;
    run.service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    // Reopening the log waits one second, the worker ends at its gate.
    EXPECT_LT(Clock::now() - stopAsked, 2500ms);
    EXPECT_EQ(run.service.Status(), TServiceStatus::Stopped);
    const std::string log = folder.LogText();
    EXPECT_THAT(log, HasSubstr("|INFO   |Czekam na zamknięcie wątku głównego"));
    EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono pracę głównego wątku"));
    EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono działanie usługi"));
    EXPECT_EQ(run.Notifications().back().rfind("STOPPING=1", 0), 0u);
}

// Stop lines are INFO, shutdown lines FINEST: at level INFO only the stop lines appear.
TEST(ServiceObject, StopAndShutdownLinesFollowTheLogLevel) {
    TBackOfficeDb::RegisterOdbcIni();
    struct Case {
        const char* level;
        bool shutdown;
        bool waitLine;
    };
    const Case cases[] = {
        {"4", false, true}, {"2", false, true}, {"4", true, true}, {"2", true, false}};
    for (const Case& c : cases) {
        TInstanceFolder folder("L");
        ServiceRun run(folder, c.level);
        bool started = false;
        run.service.ServiceStart(started);
        ASSERT_TRUE(started);
        ASSERT_TRUE(
            WaitUntil([&] { return folder.CountInLog("Odczytano parametr: LogLevel") > 0; }, 5s));
        if (c.shutdown) {
            run.service.ServiceShutdown();
        } else {
            bool stopped = false;
            run.service.ServiceStop(stopped);
        }
        const std::string log = folder.LogText();
        const std::string label = std::string(c.level) + (c.shutdown ? " shutdown" : " stop");
        EXPECT_EQ(log.find("---=== SHUTDOWN ===---") != std::string::npos, c.shutdown && c.waitLine)
            << label;
        EXPECT_EQ(log.find("Czekam na zamknięcie wątku głównego") != std::string::npos, c.waitLine)
            << label;
        EXPECT_EQ(log.find("Zakończono działanie usługi") != std::string::npos, c.waitLine)
            << label;
        EXPECT_EQ(run.service.Status(), TServiceStatus::Stopped) << label;
    }
}

}  // namespace
