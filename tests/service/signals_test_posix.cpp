// The executable under the control signals, its worker waiting in the connection
// loop (the data source does not exist).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "service/service_process.h"
#include "support/backoffice_db.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel_test::Occurrences;
using ostrel_test::TServiceFolder;
using ostrel_test::TServiceProcess;
using ostrel_test::WaitUntil;
using ::testing::HasSubstr;

// SIGUSR1 twice, then SIGUSR2 and SIGTERM are sent to one running child. Each step is checked only
// through the log lines the child writes, and the stop through its exit status and how long it
// takes.
TEST(ServiceSignals, PauseContinueAndStopWhileConnecting) {
    TServiceFolder folder;
    folder.WriteConfig("S", {{"NazwaPolaczenia", "OstrelNoSuchSource"},
                             {"Uzytkownik", "test"},
                             {"IleMinutOczekiwaniaPrzedStartem", "0"}});
    TServiceProcess process(folder, {"-n=S"}, {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}});
    // The log is reread on every call, so a condition polled by WaitUntil sees lines written after
    // the lambda was made.
    const auto logHas = [&](const std::string& part) {
        return folder.LogText().find(part) != std::string::npos;
    };
    // The signals are sent only after the first failed connection is logged, so they reach the
    // worker while it is in its connection loop and not while the process is still starting.
    ASSERT_TRUE(WaitUntil([&] { return logHas("Nie udała się inicjacja wymiany danych"); }, 10s));

    process.Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return logHas("|FINEST |Wstrzymanie działania usługi."); }, 3s));
    EXPECT_THAT(folder.LogText(), HasSubstr("|FINEST |---=== PAUSE ===---"));
    process.Signal(SIGUSR1);  // a second pause changes nothing
    process.Signal(SIGUSR2);
    ASSERT_TRUE(WaitUntil([&] { return logHas("|FINEST |Wznowienie działania usługi."); }, 3s));
    EXPECT_THAT(folder.LogText(), HasSubstr("|FINEST |---=== CONTINUE ===---"));

    // The time is taken just before the signal, so the two-second bound below covers only the
    // shutdown.
    const auto stopAsked = Clock::now();
    process.Signal(SIGTERM);
    // WaitFor gives an empty optional if the child has not exited within five seconds; the ASSERT
    // keeps the dereferences of result below from running in that case.
    const auto result = process.WaitFor(5s);
    ASSERT_TRUE(result.has_value());
    EXPECT_LT(Clock::now() - stopAsked, 2s);
    EXPECT_EQ(result->exitCode, 0) << result->err;
    const std::string log = folder.LogText();
    // Exactly one PAUSE line shows that the second SIGUSR1 sent above logged no second pause.
    EXPECT_EQ(Occurrences(log, "---=== PAUSE ===---"), 1u) << log;
    EXPECT_THAT(log, HasSubstr("|INFO   |Czekam na zamknięcie wątku głównego"));
    EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono pracę głównego wątku"));
    EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono działanie usługi"));
    // Only one connection attempt: the stop came within the 60-second wait.
    EXPECT_EQ(Occurrences(log, "Nie udało się połączyć z bazą: OstrelNoSuchSource"), 1u) << log;
}

// SIGINT must end the process the same way SIGTERM does. Here it arrives during the five-minute
// wait before the start, with an empty instance name and no -n argument.
TEST(ServiceSignals, InterruptStopsLikeTerminate) {
    TServiceFolder folder;
    folder.WriteConfig("", {{"NazwaPolaczenia", "OstrelNoSuchSource"},
                            {"Uzytkownik", "test"},
                            {"IleMinutOczekiwaniaPrzedStartem", "5"}});
    TServiceProcess process(folder, {}, {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}});
    // This waits for the line that announces the wait before the start, so SIGINT lands inside
    // that wait.
    ASSERT_TRUE(WaitUntil(
        [&] { return folder.LogText().find("minut przed rozpoczęciem.") != std::string::npos; },
        10s));
    const auto stopAsked = Clock::now();
    process.Signal(SIGINT);
    const auto result = process.WaitFor(5s);
    ASSERT_TRUE(result.has_value());
    // The process must finish within two seconds although the configured wait is five minutes, so
    // the wait must end on the signal.
    EXPECT_LT(Clock::now() - stopAsked, 2s);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_THAT(folder.LogText(), HasSubstr("|INFO   |Zakończono działanie usługi"));
}

}  // namespace
