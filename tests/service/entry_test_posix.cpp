// The executable's run modes and the instance name it derives from its command line.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "service/service_process.h"
#include "support/backoffice_db.h"

namespace {

using namespace std::chrono_literals;
using ostrel_test::RunService;
using ostrel_test::TServiceFolder;
using ::testing::HasSubstr;

// The log's prefix for an unconfigured instance; each case appends its own setup advice and a
// closing period.
constexpr const char* kUnconfiguredLine = "|SEVERE |Nie skonfigurowano usługi, proszę uruchomić ";

// Each run uses a fresh folder with no configuration file, so every argument list must end with
// status 6 while still writing its log under the derived instance name.
TEST(ServiceEntry, InstanceNameSelectsTheLogAndConfigurationFiles) {
    struct Case {
        std::vector<std::string> arguments;
        std::string instance;
    };
    const Case cases[] = {
        {{}, ""},      {{"-n=Sklep1"}, "Sklep1"},          {{"-n=Sklep-1"}, "Sklep"},
        {{"-n="}, ""}, {{"-once", "-n=Sklep2"}, "Sklep2"},
    };
    for (const Case& c : cases) {
        TServiceFolder folder;
        const auto result = RunService(folder, c.arguments, 20s);
        const std::string label = ::testing::PrintToString(c.arguments);
        // An unconfigured instance ends at once with the reason on stderr and status 6.
        EXPECT_EQ(result.exitCode, 6) << label << result.err;
        // The advice carries -n= only when a name was derived; an empty name, including one from
        // "-n=", gives the plain form.
        const std::string advice = c.instance.empty()
                                       ? "\"OstrelService -setup\""
                                       : "\"OstrelService -setup -n=" + c.instance + "\"";
        EXPECT_THAT(result.err,
                    HasSubstr("Nie skonfigurowano usługi: brak pliku konfiguracyjnego "))
            << label;
        EXPECT_THAT(result.err, HasSubstr(advice)) << label;
        const auto names = folder.LogFileNames();
        // Exactly one log is written, named "Service", the instance, an underscore and the date as
        // YYYY-MM-DD.
        ASSERT_EQ(names.size(), 1u) << label;
        EXPECT_TRUE(std::regex_match(
            names[0], std::regex("Service" + c.instance + R"(_\d{4}-\d\d-\d\d\.log)")))
            << label << " " << names[0];
        const std::string log = folder.LogText();
        // The log names the instance's expected .conf path inside the folder, showing which
        // configuration file the instance name selects.
        EXPECT_THAT(log, HasSubstr("Brak pliku konfiguracyjnego: " + folder.Path().string() +
                                   "/BrovikSrv" + c.instance + ".conf"))
            << label;
        EXPECT_THAT(log, HasSubstr(kUnconfiguredLine + advice + ".")) << label;
        EXPECT_THAT(log, HasSubstr("|INFO   |Koniec działania usługi.")) << label;
    }
}

// Help and version answer on stdout and touch nothing; a line that cannot be
// understood gets the usage on stderr and status 2 before any work.
TEST(ServiceEntry, AnswersHelpAndVersionAndRefusesUnknownSwitchesBeforeAnyWork) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* out;
        const char* err;
    };
    // Help and version give status 0 on stdout even when other switches follow; an unknown or
    // malformed switch gives status 2 with its reason and the usage on stderr.
    const Case cases[] = {
        {{"--help"}, 0, "Kody wyjścia:", ""},
        {{"-h", "-n=Sklep1"}, 0, "-export=OD..DO", ""},
        {{"--version"}, 0, "OstrelService 1.", ""},
        {{"--version", "-once", "-n=Sklep1"}, 0, "OstrelService 1.", ""},
        {{"-n=Sklep1", "-x"}, 2, "", "Nieznany argument: \"-x\""},
        {{"-N=abc"}, 2, "", "Nieznany argument"},
        {{"-n=Sklep1", "-export", "2024-03-01..2024-03-01"}, 2, "", "wymaga wartości"},
        {{"-n=Sklep1", "-export=2024-03-01"}, 2, "", "Błędny zakres dni"},
    };
    for (const Case& c : cases) {
        TServiceFolder folder;
        // A configured instance: a line that slipped through would start the service.
        folder.WriteConfig("Sklep1", {{"NazwaPolaczenia", "OstrelNoSuchSource"},
                                      {"Uzytkownik", "test"},
                                      {"IleMinutOczekiwaniaPrzedStartem", "0"}});
        const auto result = RunService(folder, c.arguments, 10s);
        const std::string label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitCode, c.status) << label << result.err;
        if (c.status == 0) {
            EXPECT_THAT(result.out, HasSubstr(c.out)) << label;
            EXPECT_EQ(result.err, "") << label;
        } else {
            EXPECT_EQ(result.out, "") << label;
            EXPECT_THAT(result.err, HasSubstr(c.err)) << label;
            EXPECT_THAT(result.err, HasSubstr("Użycie: OstrelService")) << label;
        }
        // No log file may appear, showing the run stopped before any service work began.
        EXPECT_TRUE(folder.LogFileNames().empty()) << label;
        size_t entries = 0;
        // Entries whose names start with "std" are not counted, leaving the executable and the
        // configuration as the only two.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            entries += entry.path().filename().string().starts_with("std") ? 0 : 1;
        }
        EXPECT_EQ(entries, 2u) << label << ": only the executable and the configuration";
    }
}

// Names InstanceNameProblem refuses end the run with status 2 before any log file is created.
TEST(ServiceEntry, RefusesAnInstanceNameThatLeavesTheFolder) {
    for (const char* argument : {"-n=..", "-n=a/b", "-n=x..y"}) {
        TServiceFolder folder;
        const auto result = RunService(folder, {argument}, 20s);
        EXPECT_EQ(result.exitCode, 2) << argument;
        EXPECT_THAT(result.err, HasSubstr("nie może być częścią nazwy pliku")) << argument;
        EXPECT_TRUE(folder.LogFileNames().empty()) << argument;
    }
}

// The service reports to systemd through NOTIFY_SOCKET under its service name.
TEST(ServiceEntry, NotifiesTheServiceManagerUnderTheServiceName) {
    TServiceFolder folder;
    ostrel_test::TNotifySocket notify(folder.Path() / "notify");
    // The run still ends as unconfigured with status 6, but through NOTIFY_SOCKET it must first
    // report READY=1 and last STOPPING=1.
    const auto result = RunService(folder, {"-n=Sklep1"}, 20s, {{"NOTIFY_SOCKET", notify.Path()}});
    EXPECT_EQ(result.exitCode, 6);
    const std::vector<std::string> messages = notify.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_THAT(messages.front(), HasSubstr("READY=1"));
    // Each STATUS= text is prefixed with a service name built from the instance, and the final one
    // carries the reason the run ended.
    EXPECT_THAT(messages.front(), HasSubstr("STATUS=OstrelSrvSklep1: "));
    EXPECT_THAT(messages.back(), HasSubstr("STOPPING=1"));
    EXPECT_THAT(messages.back(),
                HasSubstr("STATUS=OstrelSrvSklep1: Nie skonfigurowano usługi: brak pliku"));
}

}  // namespace

namespace {

// -export runs one explicit period by hand: its outcome is printed, Konfig is left alone.
TEST(ServiceEntry, ManualExportPrintsTheOutcomeAndLeavesKonfigAlone) {
    // TBackOfficeDb provides a database reachable through its data source name; ODBCINI points the
    // program at the file RegisterOdbcIni returns.
    TBackOfficeDb db;
    TServiceFolder folder;
    std::filesystem::create_directories(folder.Path() / "eksport");
    folder.WriteConfig("M", {{"NazwaPolaczenia", db.Dsn()},
                             {"Uzytkownik", "test"},
                             {"KatalogEksp", (folder.Path() / "eksport").string() + "/"}});
    const std::map<std::string, std::string> env{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};
    // A valid -export range ends with status 0 and prints the period it covered on stdout.
    const auto result = RunService(folder, {"-n=M", "-export=2024-03-05..2024-03-07"}, 60s, env);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Eksport zakończony (2024-03-05 - 2024-03-07)"));
    // The export's progress goes to the log whose name starts with SrvKonf.
    EXPECT_THAT(folder.LogText("SrvKonf"), HasSubstr("Rozpoczynam eksport za okres: 2024-03-05"));
    // Konfig must still have no row in that group afterwards, so a period exported by hand is not
    // recorded there.
    EXPECT_EQ(db.Value("select count(*) from Konfig where ParGrupa = 'BrovikKonfig'"), "0");

    // A reversed range is refused with status 2 and the range error on stderr.
    const auto refused = RunService(folder, {"-n=M", "-export=2024-03-07..2024-03-05"}, 20s, env);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("Błędny zakres dni"));
}

}  // namespace
