// Configuring an instance and looking at it without a window: -config, -test, -status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_check.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/seven_zip_folder.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/headless_config.h"
#include "service/instance_status.h"
#include "service/pass_state.h"
#include "service/worker_fixture.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"

namespace {

using ostrel_test::ReadFile;
using ostrel_test::TInstanceFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// Exit status of one command together with everything it wrote to its output stream, so a test can
// check both at once.
struct TRun {
    int exitCode;
    std::string out;
};

// Parses the arguments as the program would; EXPECT rather than ASSERT reports a parse error yet
// still hands back the options, so the calling test goes on.
TCommandLineOptions Options(const std::vector<std::string>& arguments) {
    const TParsedCommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.Error, "");
    return parsed.Options;
}

// Every call targets instance W in -config mode, and input plays the standard input. For example,
// Config({"FtpHaslo"}, "x\n") runs "-n=W -config FtpHaslo" and the value x is read from the input.
TRun Config(std::vector<std::string> assignments, const std::string& input = {}) {
    // Inserted at the front so the assignments follow -config, the only place the parser accepts
    // them (see ValuesBelongToConfigOnly).
    assignments.insert(assignments.begin(), {"-n=W", "-config"});
    std::istringstream in(input);
    std::ostringstream out;
    const int exitCode = RunConfigCommand(Options(assignments), in, out);
    return {exitCode, out.str()};
}

// Each test gets a fresh instance folder, so files saved by one test never reach another.
class HeadlessConfigTest : public testing::Test {
protected:
    // The file name follows the instance name W that Config passes as -n=W.
    std::filesystem::path ConfigPath() const { return folder_.Path() / "BrovikSrvW.conf"; }
    std::string Export() const { return (folder_.Path() / "eksport").string(); }
    // The export folder must exist, because the save check refuses a KatalogEksp that does not
    // exist.
    void SetUp() override { std::filesystem::create_directory(Export()); }
    // A configuration the save check accepts.
    void WriteValidConfig() {
        ASSERT_EQ(
            Config({"NazwaPolaczenia=Sklep", "Uzytkownik=jan", "KatalogEksp=" + Export()}).exitCode,
            0);
    }
    // Reads the saved file back through TSrvConfig, so a test sees values as the program reads
    // them rather than the raw bytes.
    TSrvConfig Stored() const {
        TSrvConfig config;
        config.SetFileName("BrovikSrvW.conf");
        config.Read();
        return config;
    }

    TInstanceFolder folder_;
};

TEST_F(HeadlessConfigTest, PrintsEveryKeyWithItsValueOrDefaultAndHidesPasswords) {
    WriteValidConfig();
    // FtpHaslo is given without "=", so its value "ftp-sekret" comes from the input.
    ASSERT_EQ(Config({"FtpHaslo", "FtpPort=2121"}, "ftp-sekret\n").exitCode, 0);
    // With no assignments the command only prints the configuration.
    const TRun run = Config({});
    EXPECT_EQ(run.exitCode, 0);
    // The leading "\n" anchors each key to the start of a line, so FtpHaslo is not found merely
    // inside sFtpHaslo.
    for (const std::string& key : ConfigurationKeys()) {
        EXPECT_THAT(run.out, HasSubstr("\n" + key + "=")) << key;
    }
    EXPECT_THAT(run.out, HasSubstr("\nFtpHaslo=*****\n"));
    EXPECT_THAT(run.out, HasSubstr("\nFtpPort=2121\n"));
    EXPECT_THAT(run.out, HasSubstr("\nFtpTimeout=30000\n"));
    // A key that was never set prints an empty value followed by the marker "# domyślna".
    EXPECT_THAT(run.out, HasSubstr("\nFtpUser=  # domyślna\n"));
    EXPECT_THAT(run.out, HasSubstr("\nsFtpHaslo=  # domyślna\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("ftp-sekret")));
    // Neither the password as typed nor the form kept in the file may appear in the listing.
    EXPECT_THAT(run.out, Not(HasSubstr(Stored().GetStr("FtpHaslo"))));
}

TEST_F(HeadlessConfigTest, RefusedValuesChangeNothingAndSayWhy) {
    WriteValidConfig();
    const std::string before = ReadFile(ConfigPath());
    struct TCase {
        std::vector<std::string> assignments;
        std::string reason;
    };
    // Each reason is matched as a substring, so some cases check only the part of the message that
    // names the key and value.
    const TCase cases[] = {
        {{"LogLevel=5"}, "Błędna wartość parametru LogLevel: \"5\" (dozwolona liczba od 0 do 4)"},
        {{"FtpPort=70000"}, "parametru FtpPort: \"70000\""},
        {{"IlePlikowLogu=1"}, "parametru IlePlikowLogu: \"1\""},
        {{"CzySFtp=x"}, "parametru CzySFtp: \"x\""},
        {{"Archiwizacja=tak"}, "parametru Archiwizacja: \"tak\" (dozwolone 0 lub 1)"},
        {{"WysylajDaneOdDnia=2024-02-30"}, "oczekiwano daty RRRR-MM-DD"},
        {{"FtpHots=serwer"}, "Nieznany klucz konfiguracji: FtpHots"},
        {{"KatalogEksp=/nie/ma/takiego"}, "Nie istnieje kataog eksportu: /nie/ma/takiego\n"},
        {{"Uzytkownik="}, "Nie podano użytkownika\n"},
        {{"NazwaPolaczenia="}, "Nie wybrano bazy danych\n"},
        {{"FtpTimeout=-5"}, "Błędna wartość parametru Timeout\n"},
        {{"Archiwizacja=1", "Katalog7Zip=" + Export()},
         "Zaznaczono używanie kompresowania danych a nie podano poprawnego katalogu programu "
         "7Zip\n"},
        {{"FtpHost=serwer#1"}, "\"#\""},
        {{"FtpUser=\xE4\xB8\xAD"}, "Windows-1250"},
        // One bad value refuses the good ones given with it.
        {{"FtpHost=serwer", "DzienMiesiaca=32"}, "parametru DzienMiesiaca: \"32\""},
    };
    for (const TCase& c : cases) {
        const TRun run = Config(c.assignments);
        EXPECT_EQ(run.exitCode, kExitUsage) << c.reason;
        EXPECT_THAT(run.out, HasSubstr("Nie zapisano konfiguracji")) << c.reason;
        EXPECT_THAT(run.out, HasSubstr(c.reason));
        // A refused save must leave the file byte for byte as it was.
        EXPECT_EQ(ReadFile(ConfigPath()), before) << c.reason;
    }
    // The only successful save happened before any file existed, so no earlier copy could be kept,
    // and no refused case saved anything.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "BrovikSrvW.conf_old"));
}

TEST_F(HeadlessConfigTest, AValueFromTheInputWithANulByteIsRefused) {
    WriteValidConfig();
    const std::string before = ReadFile(ConfigPath());
    for (const char* key : {"FtpHaslo", "FtpHost"}) {
        // The explicit length 8 keeps the NUL byte; building the string from the literal alone
        // would stop at the NUL and give only "se".
        const TRun run = Config({key}, std::string("se\0kret\n", 8));
        EXPECT_EQ(run.exitCode, kExitUsage) << key;
        EXPECT_THAT(run.out, HasSubstr(std::string("Wartość parametru ") + key +
                                       " ze standardowego wejścia zawiera bajt NUL"));
        // Nothing after the NUL may be echoed back.
        EXPECT_THAT(run.out, Not(HasSubstr("kret")));
        EXPECT_EQ(ReadFile(ConfigPath()), before) << key;
    }
}

TEST_F(HeadlessConfigTest, SavesTheFileAsTheWindowDoes) {
    WriteValidConfig();
    const std::string first = ReadFile(ConfigPath());
    // A 7-Zip folder: the program's file (7z, on Windows 7z.exe) is what the check looks for.
    const auto sevenZip = folder_.Path() / "7-Zip";
    // The file is named by kSevenZipProgramName, so the check finds it on either platform.
    std::filesystem::create_directory(sevenZip);
    std::ofstream(sevenZip / kSevenZipProgramName) << "7-Zip";
    // A value given without "=" comes from the standard input, off the command line.
    const TRun run = Config({"Uzytkownik=Łukasz", "HasloUzytkownika", "FtpFolder=dane",
                             "FtpPort=0021", "WysylajDaneOdDnia=2024-03-01", "Archiwizacja=1",
                             "Katalog7Zip=" + sevenZip.generic_string()},
                            "baza-sekret\r\n");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("baza-sekret")));

    const std::string raw = ReadFile(ConfigPath());
    EXPECT_THAT(raw, HasSubstr("Uzytkownik=\xA3ukasz\r\n"));  // Windows-1250
    // The saved file uses CRLF line ends, the folder gains a trailing "/", and unset keys are
    // written with empty values in the order shown.
    EXPECT_THAT(raw, HasSubstr("FtpFolder=dane/\r\nFtpHaslo=\r\nFtpHost=\r\nFtpPort=21\r\n"));
    EXPECT_THAT(raw, HasSubstr("WysylajDaneOdDnia=2024-03-01\r\n"));
    // The date is also kept under a second key in compact form: 2024-03-01 becomes 20240301.
    EXPECT_THAT(raw, HasSubstr("WysylajDaneOdNowegoDnia=20240301\r\n"));
    EXPECT_THAT(raw, Not(HasSubstr("baza-sekret")));
    // A save keeps the previous content, here the file WriteValidConfig wrote, as the _old copy.
    EXPECT_EQ(ReadFile(folder_.Path() / "BrovikSrvW.conf_old"), first);
    EXPECT_TRUE(IsPrivateFile(ConfigPath().string()));

    TSrvConfig stored = Stored();
    // The password reads back intact through BackOfficePassword, although the raw file never
    // contains it in plain form.
    EXPECT_EQ(BackOfficePassword(stored), "baza-sekret");
    EXPECT_EQ(folder_.CountInLog("baza-sekret"), 0u);
    // Two saves, the one in WriteValidConfig and this one, each log one line.
    EXPECT_EQ(folder_.CountInLog("Zapisano konfigurację usługi"), 2u);
}

TEST_F(HeadlessConfigTest, ConnectionTestUsesTheStoredSettings) {
    TTestFtpServer server;
    std::filesystem::create_directory(server.PathOf("dane"));
    WriteValidConfig();
    // The password comes through the input so it never appears among the arguments.
    ASSERT_EQ(Config({"FtpHost=" + server.Host(), "FtpPort=" + std::to_string(server.Port()),
                      "FtpUser=" + server.User(), "FtpHaslo", "FtpTimeout=5000"},
                     server.Password() + "\n")
                  .exitCode,
              0);
    struct TCase {
        std::string folder;
        int exitCode;
        std::string text;
    };
    // The same server is tested twice: "dane" exists (created above), while "brak" does not.
    for (const TCase& c :
         {TCase{"dane", kExitAllSent, "Test połączenia: Połączenie powiodło się\n"},
          TCase{"brak", kExitServerTestFailed, "Nie znaleziono katalogu brak/ na serwerze ftp."}}) {
        // Only FtpFolder changes between runs; host, port, user and password stay as saved before,
        // which is what the test reads.
        ASSERT_EQ(Config({"FtpFolder=" + c.folder}).exitCode, 0);
        std::ostringstream out;
        EXPECT_EQ(RunConnectionTestCommand(Options({"-n=W", "-test"}), out), c.exitCode)
            << out.str();
        EXPECT_THAT(out.str(), HasSubstr(c.text));
    }
    // Each of the two tests logs the host once, and the server password is never logged.
    EXPECT_EQ(folder_.CountInLog("Test połączenia z serwerem ftp: 127.0.0.1"), 2u);
    EXPECT_EQ(folder_.CountInLog(server.Password()), 0u);
}

TEST_F(HeadlessConfigTest, StatusTellsLastDayWaitingFilesAndLastPass) {
    TBackOfficeDb db;
    // The stored value begins with 20240307, yet the report below names 2024-03-06, the day
    // before.
    db.Exec(
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values "
        "('BrovikKonfig', 'Eksport', '20240307000000000')");
    ASSERT_EQ(Config({"NazwaPolaczenia=" + db.Dsn(), "Uzytkownik=test", "KatalogEksp=" + Export()})
                  .exitCode,
              0);
    std::ostringstream before;
    EXPECT_EQ(RunStatusCommand(Options({"-n=W", "-status"}), before), 0) << before.str();
    EXPECT_THAT(before.str(), HasSubstr("Ostatni wyeksportowany dzień (Konfig): 2024-03-06\n"));
    EXPECT_THAT(before.str(), HasSubstr("Pliki czekające na wysłanie (" + Export() + "/): 0\n"));
    // No state file has been written yet.
    EXPECT_THAT(before.str(), HasSubstr("Ostatni przebieg usługi: brak zapisu"));

    // Two files wait for upload (the older one named later); a finished file does not count.
    const std::pair<const char*, std::time_t> files[] = {
        {"20240307.dat_tmp", 1709900000}, {"20240308.dat_tmp", 1709800000}, {"20240306.dat", 1}};
    // 20240308.dat_tmp gets the smaller time, 1709800000 s, which falls on 2024-03-07 UTC. So the
    // oldest file is chosen by modification time, not by name, and the .dat file is not counted at
    // all.
    for (const auto& [name, time] : files) {
        const std::string path = Export() + "/" + name;
        std::ofstream(path) << "x";
        // The system time is converted to the file clock because last_write_time takes file_clock
        // time points.
        std::filesystem::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(time)));
    }
    // The record holds the pass time (8 March 06:30:05), false for a failed pass, and the message
    // that status repeats.
    WritePassState((folder_.Path() / "BrovikSrvW.state").string(),
                   {TdtTools::EncodeDate(2024, 3, 8) + TdtTools::EncodeTime(6, 30, 5), false,
                    "Przebieg eksportu zakończony błędem (szczegóły w dzienniku)"});
    std::ostringstream after;
    EXPECT_EQ(RunStatusCommand(Options({"-n=W", "-status"}), after), 0) << after.str();
    EXPECT_THAT(after.str(), HasSubstr("): 2, najstarszy: 20240308.dat_tmp z 2024-03-07"));
    EXPECT_THAT(after.str(),
                HasSubstr("Ostatni przebieg usługi: 2024-03-08 06:30:05, nieudany: Przebieg "
                          "eksportu zakończony błędem (szczegóły w dzienniku)\n"));
    // No warning appears while the real clock is later than the last exported day.
    EXPECT_THAT(after.str(), Not(HasSubstr("UWAGA!")));

    // The server's clock says 5 March: the date recorded lies after it.
    SetClockForTesting([] { return TdtTools::EncodeDate(2024, 3, 5) + 0.5; });
    std::ostringstream ahead;
    EXPECT_EQ(RunStatusCommand(Options({"-n=W", "-status"}), ahead), 0) << ahead.str();
    // The clock is reset right after the run, so later checks and tests read the real one.
    SetClockForTesting({});
    EXPECT_THAT(ahead.str(),
                HasSubstr("Ostatni wyeksportowany dzień (Konfig): 2024-03-06\nUWAGA! Data "
                          "ostatniego eksportu jest późniejsza niż dzisiejsza data serwera "
                          "(2024-03-05): zegar był przestawiony do przodu albo jest cofnięty "
                          "(zob. log usługi)\n"));
}

TEST_F(HeadlessConfigTest, StatusOfAnUnreachableDatabaseSaysSo) {
    TBackOfficeDb::RegisterOdbcIni();
    ASSERT_EQ(
        Config({"NazwaPolaczenia=OstrelNoSuchSource", "Uzytkownik=test", "KatalogEksp=" + Export()})
            .exitCode,
        0);
    std::ostringstream out;
    // The database section fails and sets kExitExportFailed, but status still prints the
    // waiting-files section after it.
    EXPECT_EQ(RunStatusCommand(Options({"-n=W", "-status"}), out), kExitExportFailed);
    EXPECT_THAT(out.str(), HasSubstr("Ostatni wyeksportowany dzień (Konfig): nieznany; nie udało "
                                     "się odczytać z bazy OstrelNoSuchSource"));
    EXPECT_THAT(out.str(), HasSubstr("Pliki czekające na wysłanie"));
}

}  // namespace

namespace {

// Values are accepted only after -config; they are refused with no mode or with -status, and
// -config with -test is refused as two modes at once.
TEST(HeadlessCommandLine, ValuesBelongToConfigOnly) {
    const TParsedCommandLine config =
        ParseCommandLine({"-n=W", "-config", "FtpHost=a", "FtpHaslo"});
    EXPECT_EQ(config.Error, "");
    EXPECT_EQ(config.Options.Mode, TRunMode::Config);
    EXPECT_EQ(config.Options.ConfigValues, (std::vector<std::string>{"FtpHost=a", "FtpHaslo"}));
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"-n=W", "FtpHost=a", "-once"},
          std::vector<std::string>{"-n=W", "-status", "FtpHost=a"}}) {
        EXPECT_THAT(ParseCommandLine(line).Error, HasSubstr("tylko po -config"));
    }
    EXPECT_THAT(ParseCommandLine({"-config", "-test"}).Error, HasSubstr("wyklucza się"));
}

}  // namespace
