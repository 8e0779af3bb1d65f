// The program against a back office that stops answering: a SQL Server that goes silent
// (the stand-in TDS server through FreeTDS) or a SQLite database another connection holds.
// -once ends at its limits with one line that says what it waited for, a stop ends the
// service and -once within two seconds, -status ends and shows what the home knows.
// The limits are shortened through OSTREL_TEST_DB_WAIT_S.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>

#include "service/service_process.h"
#include "support/backoffice_db.h"
#include "support/servers/tds_stand_in.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel_test::Occurrences;
using ostrel_test::RunService;
using ostrel_test::TServiceFolder;
using ostrel_test::TServiceProcess;
using ostrel_test::WaitUntil;
using ::testing::HasSubstr;

struct TSilence {
    const char* Name;
    std::vector<std::string> Mode;  // the stand-in's options
    const char* Awaited;            // what the line says the program waited for
};

const TSilence kSilences[] = {
    {"no answer", {"--mode", "silent"}, "czekano na: logowanie"},
    {"stall at the first statement",
     {"--mode", "stall", "--on", "Konfig"},
     "czekano na: wynik polecenia select ParWartosc from Konfig"},
    // The columns of the result come, its first row does not (the driver waits for it
    // inside the statement's execution).
    {"part of a result",
     {"--mode", "partial", "--on", "Konfig", "--rows", "0"},
     "czekano na: wynik polecenia select ParWartosc from Konfig"},
};

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void Report(const std::string& what, Clock::duration took) {
    std::cout << "[ measured ] " << what << ": " << Seconds(took) << " s\n";
}

class BackOfficeSilence : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::ifstream(kFreeTdsDriver).good()) << "tdsodbc is not installed";
        std::filesystem::create_directories(Export());
    }

    std::string Export() const { return (folder_.Path() / "eksport").string(); }

    void Configure(const std::string& dsn, const std::string& user) {
        folder_.WriteConfig("T", {{"NazwaPolaczenia", dsn},
                                  {"Uzytkownik", user},
                                  {"IleMinutOczekiwaniaPrzedStartem", "0"},
                                  {"CoIleSekundWymianaDanych", "1"},
                                  {"KatalogEksp", Export()}});
    }
    void ConfigureTds() { Configure("OstrelTds", "kierownik"); }

    static std::map<std::string, std::string> Environment(const std::string& odbcIni,
                                                          int limitSeconds) {
        return {{"ODBCINI", odbcIni}, {"OSTREL_TEST_DB_WAIT_S", std::to_string(limitSeconds)}};
    }

    // The log's lines that hold `part`.
    size_t LogLines(const std::string& part) const { return Occurrences(folder_.LogText(), part); }

    TServiceFolder folder_;
};

// One line names the connection and what was awaited, and it is the run's only SEVERE line.
TEST_F(BackOfficeSilence, OnceEndsAtTheLimitsWithOneSevereLine) {
    for (const TSilence& silence : kSilences) {
        SCOPED_TRACE(silence.Name);
        TTdsStandIn server(silence.Mode);
        ConfigureTds();
        const auto start = Clock::now();
        const auto result =
            RunService(folder_, {"-n=T", "-once"}, 30s, Environment(TTdsStandIn::OdbcIni(), 2));
        const auto took = Clock::now() - start;
        Report(std::string("-once, ") + silence.Name, took);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // Twice the limit at most (the driver's wait and its wait for the cancel).
        EXPECT_LT(took, 8s);
        const std::string line =
            "Baza danych nie odpowiedziała w ciągu 2 s (połączenie: OstrelTds, "
            "użytkownik: kierownik); ";
        EXPECT_EQ(LogLines(line), 1u) << folder_.LogText();
        EXPECT_EQ(LogLines(silence.Awaited), 1u) << folder_.LogText();
        EXPECT_EQ(LogLines("|SEVERE |"), 1u) << folder_.LogText();
        for (const auto& name : folder_.LogFileNames()) {
            std::filesystem::remove(folder_.Path() / name);
        }
    }
}

// The stop cancels the statement; a server that never confirms the cancel keeps the
// driver waiting, and the process ends without the worker, committing nothing. A server
// that confirms it (a statement waiting for a lock on a live server) lets the worker end.
TEST_F(BackOfficeSilence, StopEndsServiceAndOnceWithinTwoSeconds) {
    std::vector<TSilence> cases(std::begin(kSilences), std::end(kSilences));
    cases.push_back({"stall, the cancel confirmed",
                     {"--mode", "stall", "--on", "Konfig", "--confirm-cancel"},
                     ""});
    for (const TSilence& silence : cases) {
        for (const bool once : {false, true}) {
            SCOPED_TRACE(std::string(silence.Name) + (once ? ", -once" : ", service"));
            TTdsStandIn server(silence.Mode);
            ConfigureTds();
            std::vector<std::string> arguments{"-n=T"};
            if (once) {
                arguments.push_back("-once");
            }
            TServiceProcess process(folder_, arguments, Environment(TTdsStandIn::OdbcIni(), 60));
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return LogLines("Rozpoczęto inicjację wymiany danych") > 0 &&
                           (silence.Mode[1] == "silent" ||
                            server.Output().find("STALLED") != std::string::npos);
                },
                15s))
                << folder_.LogText();
            std::this_thread::sleep_for(500ms);
            const auto stopAsked = Clock::now();
            process.Signal(SIGTERM);
            const auto result = process.WaitFor(10s);
            ASSERT_TRUE(result.has_value());
            const auto took = Clock::now() - stopAsked;
            Report(std::string("stop of ") + (once ? "-once, " : "the service, ") + silence.Name,
                   took);
            EXPECT_LT(took, 2s);
            EXPECT_EQ(result->exitCode, once ? 1 : 0) << result->err;
            const std::string log = folder_.LogText();
            EXPECT_THAT(log, HasSubstr("|INFO   |Czekam na zamknięcie wątku głównego"));
            if (silence.Awaited[0] == '\0') {
                EXPECT_THAT(log, HasSubstr("|INFO   |Zakończono pracę głównego wątku"));
                EXPECT_EQ(Occurrences(log, "|SEVERE |"), 0u) << log;
            } else {
                EXPECT_THAT(log, HasSubstr("; kończę proces bez zapisu do bazy."));
            }
            for (const auto& name : folder_.LogFileNames()) {
                std::filesystem::remove(folder_.Path() / name);
            }
        }
    }
}

// Under a systemd watchdog the pings go on while the worker waits on a silent server
// within its limits.
TEST_F(BackOfficeSilence, WatchdogPingsWhileTheWorkerWaitsWithinItsLimits) {
    TTdsStandIn server({"--mode", "stall", "--on", "Konfig"});
    ConfigureTds();
    ostrel_test::TNotifySocket notify(folder_.Path() / "notify");
    auto environment = Environment(TTdsStandIn::OdbcIni(), 60);
    environment["NOTIFY_SOCKET"] = notify.Path();
    environment["WATCHDOG_USEC"] = "400000";
    TServiceProcess process(folder_, {"-n=T"}, environment);
    ASSERT_TRUE(
        WaitUntil([&] { return server.Output().find("STALLED") != std::string::npos; }, 15s));
    const auto pings = [&] {
        size_t count = 0;
        for (const std::string& message : notify.Messages()) {
            count += message == "WATCHDOG=1" ? 1 : 0;
        }
        return count;
    };
    const size_t before = pings();
    std::this_thread::sleep_for(2s);
    EXPECT_GE(pings(), before + 3);
    process.Signal(SIGTERM);
    ASSERT_TRUE(process.WaitFor(10s).has_value());
}

TEST_F(BackOfficeSilence, StatusShowsWhatTheHomeKnowsWhenTheBackOfficeDoesNotAnswer) {
    std::ofstream(Export() + "/20240307.csv_tmp") << "x";
    for (const TSilence& silence : kSilences) {
        SCOPED_TRACE(silence.Name);
        TTdsStandIn server(silence.Mode);
        ConfigureTds();
        const auto start = Clock::now();
        // The short limits of -status (at most 10 s) under the shortened ones.
        const auto result =
            RunService(folder_, {"-n=T", "-status"}, 30s, Environment(TTdsStandIn::OdbcIni(), 3));
        const auto took = Clock::now() - start;
        Report(std::string("-status, ") + silence.Name, took);
        EXPECT_LT(took, 9s);
        EXPECT_EQ(result.exitCode, 10) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr("Ostatni wyeksportowany dzień (Konfig): nieznany\n"
                                          "Baza danych nie odpowiedziała"));
        EXPECT_THAT(result.out, HasSubstr("poniżej to, co wiadomo bez niej"));
        EXPECT_THAT(result.out, HasSubstr(silence.Awaited));
        EXPECT_THAT(result.out, HasSubstr("Pliki czekające na wysłanie (" + Export() +
                                          "/): 1, najstarszy: "
                                          "20240307.csv_tmp"));
        EXPECT_THAT(result.out, HasSubstr("Ostatni przebieg usługi: "));
    }
}

// SQLite: another connection holds the database (BEGIN EXCLUSIVE). Its driver waits what
// the data source's Timeout allows (5 s here, for each statement) and cannot cancel from
// another thread: the pass fails at that wait, and a stop ends the process after the
// bounded wait.
TEST_F(BackOfficeSilence, SqliteHeldByAnotherConnection) {
    TBackOfficeDb db;
    Configure(db.Dsn(), "test");
    const auto environment = Environment(TBackOfficeDb::RegisterOdbcIni(), 60);
    TBackOfficeHold hold(db, "begin exclusive");

    auto start = Clock::now();
    const auto once = RunService(folder_, {"-n=T", "-once"}, 30s, environment);
    Report("-once, SQLite held", Clock::now() - start);
    EXPECT_EQ(once.exitCode, 1) << once.err;
    EXPECT_THAT(folder_.LogText(), HasSubstr("database is locked"));

    // -status gives the back office 10 s in all, whatever its driver waits.
    start = Clock::now();
    const auto status = RunService(folder_, {"-n=T", "-status"}, 30s, environment);
    Report("-status, SQLite held", Clock::now() - start);
    EXPECT_LT(Clock::now() - start, 14s);
    EXPECT_EQ(status.exitCode, 10) << status.out;
    EXPECT_THAT(status.out, HasSubstr("Baza danych nie odpowiedziała w ciągu 10 s (czekano na: "));
    EXPECT_THAT(status.out, HasSubstr("Ostatni przebieg usługi: "));

    for (const bool singlePass : {false, true}) {
        SCOPED_TRACE(singlePass ? "-once" : "service");
        std::vector<std::string> arguments{"-n=T"};
        if (singlePass) {
            arguments.push_back("-once");
        }
        TServiceProcess process(folder_, arguments, environment);
        ASSERT_TRUE(
            WaitUntil([&] { return LogLines("Rozpoczęto inicjację wymiany danych") > 0; }, 15s));
        std::this_thread::sleep_for(1s);
        const auto stopAsked = Clock::now();
        process.Signal(SIGTERM);
        const auto result = process.WaitFor(10s);
        ASSERT_TRUE(result.has_value());
        Report(std::string("stop of ") + (singlePass ? "-once" : "the service") + ", SQLite held",
               Clock::now() - stopAsked);
        EXPECT_LT(Clock::now() - stopAsked, 2s);
        EXPECT_EQ(result->exitCode, singlePass ? 1 : 0);
        EXPECT_THAT(folder_.LogText(), HasSubstr("; kończę proces bez zapisu do bazy."));
        for (const auto& name : folder_.LogFileNames()) {
            std::filesystem::remove(folder_.Path() / name);
        }
    }
}

}  // namespace
