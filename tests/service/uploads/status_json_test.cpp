// -status=json read back with a JSON parser, and -check's line and exit status, as
// processes over the states an instance goes through: a fresh home, a configuration that
// is missing its connection or refused, configured with periods to catch up, files
// waiting because the server is gone, a pass the server refused the login to, passes
// done with the service running, and a back office that does not answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "service/service_process.h"
#include "service/uploads/upload_fixture.h"
#include "support/backoffice_db.h"
#include "support/servers/tds_stand_in.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using ostrel_test::FtpConfig;
using ostrel_test::RunService;
using ostrel_test::SalesUpToYesterday;
using ostrel_test::SetLastExport;
using ostrel_test::Today;
using ostrel_test::TServiceFolder;
using ostrel_test::TServiceProcess;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Day(TDateTime day) {
    return TdtTools::ToString(day, TdtTools::FormDate);
}

// What both commands said of one state.
struct TLook {
    json Status;
    int StatusExit = -1;
    std::string Check;
    int CheckExit = -1;
};

class StatusJson : public testing::Test {
protected:
    TLook Look(const std::string& state, const std::vector<std::string>& check = {"-check"}) {
        TLook look;
        const auto status = RunService(folder_, {"-n=S", "-status=json"}, 60s, env_);
        std::cout << "[ status ] " << state << ": " << status.out;
        // One line, and nothing but the object on it.
        EXPECT_EQ(std::count(status.out.begin(), status.out.end(), '\n'), 1) << status.out;
        look.Status = json::parse(status.out);
        look.StatusExit = status.exitCode;
        std::vector<std::string> arguments{"-n=S"};
        arguments.insert(arguments.end(), check.begin(), check.end());
        const auto checked = RunService(folder_, arguments, 60s, env_);
        std::cout << "[ check  ] " << state << ": " << checked.out;
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 1) << checked.out;
        look.Check = checked.out;
        look.CheckExit = checked.exitCode;
        EXPECT_EQ(look.Status["format"], 1);
        EXPECT_EQ(look.Status["instance"], "S");
        return look;
    }

    std::string Export() const { return (folder_.Path() / "eksport").string(); }

    TServiceFolder folder_;
    std::map<std::string, std::string> env_{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};
};

TEST_F(StatusJson, EachStateOfAnInstanceReadsBackAndChecksAsItIs) {
    TBackOfficeDb db(SalesUpToYesterday(3, 5));
    TTestFtpServer ftp;
    const std::string dir = folder_.Path().string();

    // A fresh home, then a configuration without its connection: not configured.
    for (const bool written : {false, true}) {
        if (written) {
            folder_.WriteConfig("S", {{"KatalogEksp", Export()}});
        }
        const TLook look = Look(written ? "configuration without a connection" : "fresh");
        EXPECT_EQ(look.StatusExit, 6);
        EXPECT_EQ(look.Status["configured"], false);
        EXPECT_THAT(look.Status["configuration_problem"].get<std::string>(),
                    HasSubstr(written ? "brak NazwaPolaczenia lub Uzytkownik"
                                      : "brak pliku konfiguracyjnego"));
        EXPECT_EQ(look.Status["service"]["running"], false);
        EXPECT_TRUE(look.Status["back_office"].is_null());
        EXPECT_TRUE(look.Status["last_pass"].is_null());
        EXPECT_EQ(look.CheckExit, 3);
        EXPECT_THAT(look.Check, StartsWith("OSTREL UNKNOWN - instancja S: nie skonfigurowano"));
    }

    // A configuration file refused for what it is will not mend itself.
    const fs::path conf = folder_.Path() / "BrovikSrvS.conf";
    folder_.WriteConfig("S", FtpConfig(dir, db.Dsn(), ftp, "300"));
    fs::rename(conf, folder_.Path() / "real.conf");
    fs::create_symlink(folder_.Path() / "real.conf", conf);
    {
        const TLook look = Look("configuration refused");
        EXPECT_EQ(look.Status["configuration_refused"], true);
        EXPECT_EQ(look.CheckExit, 2);
        EXPECT_THAT(look.Check, StartsWith("OSTREL CRITICAL - instancja S: nie skonfigurowano"));
    }
    fs::remove(conf);
    fs::rename(folder_.Path() / "real.conf", conf);

    // Configured, three days behind: the lag counts from the end of the first of them.
    SetLastExport(db, Today() - 3);
    for (const auto& [thresholds, exitCode] : std::vector<std::pair<std::string, int>>{
             {"-check", 2}, {"-check=40,100", 1}, {"-check=100,200", 0}}) {
        const TLook look = Look("configured, " + thresholds, {thresholds});
        EXPECT_EQ(look.StatusExit, 0);
        const json& office = look.Status["back_office"];
        EXPECT_EQ(office["answered"], true);
        EXPECT_EQ(office["last_exported_end"], Day(Today() - 3));
        EXPECT_EQ(office["next_period"]["start"], Day(Today() - 3));
        EXPECT_EQ(office["next_period"]["end"], Day(Today() - 2));
        EXPECT_EQ(office["next_period"]["complete"], true);
        EXPECT_EQ(look.Status["pending"]["count"], 0);
        EXPECT_GE(look.Status["lag_hours"].get<double>(), 48.0);
        EXPECT_LT(look.Status["lag_hours"].get<double>(), 72.0);
        EXPECT_EQ(look.CheckExit, exitCode) << look.Check;
        EXPECT_THAT(look.Check, HasSubstr(" | lag_hours="));
        EXPECT_THAT(look.Check, HasSubstr(" pending=0 oldest_pending_s=0;"));
    }

    // A receipt of register 150 and items of zero quantity are left out, and counted.
    const std::string first = "(select min(ParId) from Paragon)";
    db.Exec(
        "insert into Kasa (KasaId, Numer, Nazwa) values (900, 150, 'Kasa 150');"
        "update Paragon set KasaId = 900 where ParId = " +
        first);
    const int overRegister99 =
        std::stoi(db.Value("select count(*) from PozPar where ParId = " + first));
    db.Exec("update PozPar set Ilosc = 0 where ParId = (select max(ParId) from Paragon)");
    const int zeroQuantity = std::stoi(db.Value("select count(*) from PozPar where Ilosc = 0"));
    ASSERT_GT(zeroQuantity, 0);

    // The server is gone: exported, nothing sent; the oldest file knows its period.
    ftp.Kill();
    ASSERT_EQ(RunService(folder_, {"-n=S", "-once"}, 120s, env_).exitCode, 3);
    {
        const TLook look = Look("files pending");
        const json& pass = look.Status["last_pass"];
        EXPECT_EQ(pass["exit_status"], 3);
        EXPECT_EQ(pass["succeeded"], false);
        EXPECT_EQ(pass["files_sent"], 0);
        EXPECT_TRUE(pass["first_severe"].is_string());
        EXPECT_TRUE(pass["lasting_failure"].is_null());
        EXPECT_EQ(pass["skipped"]["register_over_99"], overRegister99);
        EXPECT_EQ(pass["skipped"]["zero_quantity"], zeroQuantity);
        EXPECT_LE(pass["start"].get<std::string>(), pass["end"].get<std::string>());
        EXPECT_EQ(look.Status["back_office"]["last_exported_end"], Day(Today()));
        EXPECT_EQ(look.Status["back_office"]["next_period"]["complete"], false);
        const json& pending = look.Status["pending"];
        EXPECT_EQ(pending["count"], 6);
        EXPECT_GT(pending["bytes"].get<long long>(), 0);
        EXPECT_EQ(pending["oldest"]["period_start"], Day(Today() - 3));
        EXPECT_EQ(pending["oldest"]["period_end"], Day(Today() - 2));
        EXPECT_GE(pending["oldest"]["age_s"].get<long long>(), 0);
        EXPECT_GE(look.Status["lag_hours"].get<double>(), 48.0);
        EXPECT_EQ(look.CheckExit, 2);
        EXPECT_THAT(look.Check, StartsWith("OSTREL CRITICAL - instancja S: opóźnienie "));
        EXPECT_THAT(look.Check, HasSubstr(" pending=6 oldest_pending_s="));
    }

    // The server is back but refuses the login: the check is critical whatever the lag.
    ftp.Start();
    ASSERT_EQ(RunService(folder_, {"-n=S", "-config", "FtpHaslo=zle-haslo"}, 30s, env_).exitCode,
              0);
    ASSERT_EQ(RunService(folder_, {"-n=S", "-once"}, 120s, env_).exitCode, 3);
    {
        const TLook look = Look("login refused", {"-check=1000,2000"});
        EXPECT_EQ(look.Status["last_pass"]["lasting_failure"], "login_refused");
        EXPECT_EQ(look.CheckExit, 2);
        EXPECT_THAT(look.Check, HasSubstr("to nie minie samo (login_refused)"));
    }

    // Passes done with the right password, the service running: nothing waits, no lag.
    ASSERT_EQ(
        RunService(folder_, {"-n=S", "-config", "FtpHaslo=" + ftp.Password()}, 30s, env_).exitCode,
        0);
    const fs::path state = folder_.Path() / "BrovikSrvS.state";
    fs::remove(state);
    TServiceProcess service(folder_, {"-n=S"}, env_);
    ASSERT_TRUE(ostrel_test::WaitUntil([&] { return fs::exists(state); }, 120s))
        << folder_.LogText();
    {
        const TLook look = Look("passes done, service running");
        EXPECT_EQ(look.StatusExit, 0);
        EXPECT_EQ(look.Status["service"]["running"], true);
        EXPECT_EQ(look.Status["service"]["pid"], service.Pid());
        EXPECT_TRUE(look.Status["service"]["since"].is_string());
        const json& pass = look.Status["last_pass"];
        EXPECT_EQ(pass["exit_status"], 0);
        EXPECT_EQ(pass["succeeded"], true);
        EXPECT_EQ(pass["files_sent"], 6);
        EXPECT_TRUE(pass["first_severe"].is_null());
        EXPECT_EQ(look.Status["pending"]["count"], 0);
        EXPECT_TRUE(look.Status["pending"]["oldest"].is_null());
        EXPECT_EQ(look.Status["lag_hours"], 0.0);
        EXPECT_EQ(look.CheckExit, 0);
        EXPECT_EQ(look.Check,
                  "OSTREL OK - instancja S: opóźnienie 0 h, plików czekających: 0, "
                  "wyeksportowano do dnia " +
                      Day(Today() - 1) +
                      " | lag_hours=0;24;48 pending=0 "
                      "oldest_pending_s=0;86400;172800\n");
    }
    // Plain -status shows the same facts under its old lines.
    const auto text = RunService(folder_, {"-n=S", "-status"}, 60s, env_);
    std::cout << text.out;
    EXPECT_THAT(text.out, HasSubstr("Ostatni wyeksportowany dzień (Konfig): " + Day(Today() - 1)));
    EXPECT_THAT(text.out, HasSubstr("Usługa: pracuje (proces " + std::to_string(service.Pid())));
    EXPECT_THAT(text.out, HasSubstr(", kod wyjścia (jak -once): 0, wysłane pliki: 6, "));
    EXPECT_THAT(text.out, HasSubstr("Opóźnienie serwera: 0 h\n"));
    // The probe of the lock disturbed nothing: the service still runs.
    EXPECT_FALSE(service.WaitFor(0ms).has_value());
}

// The SSH server shows another key than the one recorded for it: the pass fails, and the
// check is critical until someone decides on the key.
TEST_F(StatusJson, ChangedHostKeyIsCritical) {
    TBackOfficeDb db(SalesUpToYesterday(1, 3));
    TTestSshServer sftp;
    const std::string dir = folder_.Path().string();
    folder_.WriteConfig("S", ostrel_test::SftpConfig(dir, db.Dsn(), sftp, "300"));
    MakeSshKeyPair(dir + "/other", "", TSshKeyFormat::OpenSsh);
    std::string other = ostrel_test::ReadFile(dir + "/other.pub");
    other = other.substr(0, other.find(' ', other.find(' ') + 1));
    std::ofstream(dir + "/Keys/known_hosts")
        << "[127.0.0.1]:" << sftp.Port() << ' ' << other << '\n';
    ASSERT_EQ(RunService(folder_, {"-n=S", "-once"}, 120s, env_).exitCode, 3);
    const TLook look = Look("host key changed", {"-check=1000,2000"});
    EXPECT_EQ(look.Status["last_pass"]["lasting_failure"], "host_key_changed");
    EXPECT_THAT(look.Status["last_pass"]["first_severe"].get<std::string>(),
                HasSubstr("jest inny niż zapisany"));
    EXPECT_EQ(look.CheckExit, 2);
    EXPECT_THAT(look.Check, HasSubstr("to nie minie samo (host_key_changed)"));
}

TEST_F(StatusJson, BackOfficeThatDoesNotAnswerIsUnknown) {
    ASSERT_TRUE(std::ifstream(kFreeTdsDriver).good()) << "tdsodbc is not installed";
    fs::create_directories(Export());
    std::ofstream(Export() + "/20240307.csv_tmp") << "x";
    folder_.WriteConfig(
        "S",
        {{"NazwaPolaczenia", "OstrelTds"}, {"Uzytkownik", "kierownik"}, {"KatalogEksp", Export()}});
    TTdsStandIn server({"--mode", "silent"});
    env_ = {{"ODBCINI", TTdsStandIn::OdbcIni()}, {"OSTREL_TEST_DB_WAIT_S", "3"}};
    const TLook look = Look("back office silent");
    EXPECT_EQ(look.StatusExit, 10);
    EXPECT_EQ(look.Status["back_office"]["answered"], false);
    EXPECT_THAT(look.Status["back_office"]["error"].get<std::string>(),
                HasSubstr("Baza danych nie odpowiedziała"));
    EXPECT_TRUE(look.Status["lag_hours"].is_null());
    EXPECT_EQ(look.Status["pending"]["count"], 1);
    EXPECT_EQ(look.Status["pending"]["oldest"]["name"], "20240307.csv_tmp");
    EXPECT_EQ(look.CheckExit, 3);
    EXPECT_THAT(look.Check,
                StartsWith("OSTREL UNKNOWN - instancja S: Baza danych nie odpowiedziała"));
    EXPECT_THAT(look.Check, HasSubstr(" | pending=1 oldest_pending_s="));
}

// A line -check cannot run with is its UNKNOWN, on stdout, as monitoring systems read it;
// -status keeps the program's usage status.
TEST_F(StatusJson, WrongCommandLineOfTheCheckIsUnknown) {
    for (const std::vector<std::string>& line :
         std::vector<std::vector<std::string>>{{"-n=S", "-check=abc"},
                                               {"-n=S", "-check=48,24"},
                                               {"-n=S", "-check", "-once"},
                                               {"-n=a/b", "-check"}}) {
        SCOPED_TRACE(line.back());
        const auto result = RunService(folder_, line, 30s);
        EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
        EXPECT_THAT(result.out, StartsWith("OSTREL UNKNOWN - "));
    }
    EXPECT_EQ(RunService(folder_, {"-n=S", "-status=xml"}, 30s).exitCode, 2);
}

}  // namespace
