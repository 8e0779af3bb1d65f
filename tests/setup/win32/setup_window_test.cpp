// The configuration window of OstrelService.exe -setup, driven as an operator drives
// it: filled in and saved, refused, tested against the FTP server, exporting a day,
// and left without saving.

#include <gtest/gtest.h>

#include <filesystem>

#include "../form/setup_fixture.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "setup/form/setup_form_ids.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;

// Runs the real program as a separate process, drives it through TWindowDriver and checks the
// result by reading the file as the service does.
class SetupWindowTest : public SetupTest {
protected:
    void SetUp() override {
        // The ODBC registration comes before the base setup; the export folder is made because the
        // valid configuration points KatalogEksp at it.
        TBackOfficeDb::RegisterOdbcIni();
        SetupTest::SetUp();
        MakeFolder(PathOf("eksport"));
    }

    std::string ConfigPath() const { return PathOf("BrovikSrvTest.conf"); }
    std::string LogPath() const { return PathOf("SrvKonfTest.log"); }

    // Each line gets CR LF, the line ending the program itself writes.
    void WriteConfig(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\r\n";
        }
        WriteFile(ConfigPath(), text);
    }
    // A configuration whose checks pass.
    void WriteValidConfig(const std::string& dsn, std::vector<std::string> more = {}) const {
        // The extra lines are appended after these four base lines.
        std::vector<std::string> lines = {"NazwaPolaczenia=" + dsn, "Uzytkownik=test",
                                          "KatalogEksp=" + PathOf("eksport"), "Archiwizacja=0"};
        lines.insert(lines.end(), more.begin(), more.end());
        WriteConfig(lines);
    }

    // Opens the window of the instance "Test" in the test's folder.
    void Open() {
        // -n=Test names the instance whose file ConfigFileName("Test") gives, and -home puts that
        // file and the log in the test's folder, so ConfigPath and LogPath see what the program
        // writes.
        process_ = std::make_unique<TSetupWindowProcess>(
            OSTREL_SERVICE_EXECUTABLE,
            std::vector<std::string>{"-setup", "-n=Test", "-home=" + Folder()});
        driver_ = std::make_unique<TWindowDriver>(*process_);
        // Up to 60 seconds, since the process must start and build its window first.
        driver_->WaitForWindow("Konfiguracja", 60s);
    }
    // Closes it with "Wyjście" and waits for the program's end.
    void Exit() {
        // Posted, so it queues behind any earlier Click; the test then fails if the program still
        // runs after 30 seconds or exits with a code other than 0.
        driver_->Click(IDC_WYJSCIE);
        const auto code = process_->WaitForExit(30s);
        ASSERT_TRUE(code.has_value()) << "the window did not close";
        EXPECT_EQ(*code, 0u);
    }

    TSrvConfig ReadAsService() const {
        TSrvConfig config;
        // Defaults are set before reading, so a key missing from the file reads as the service's
        // default.
        config.SetServiceDefaults();
        config.SetFileName(ConfigFileName("Test"));
        config.Read();
        return config;
    }

    std::unique_ptr<TSetupWindowProcess> process_;
    std::unique_ptr<TWindowDriver> driver_;
};

TEST_F(SetupWindowTest, SavesTheFilledFieldsWithPolishLettersAndTheCipheredPassword) {
    TBackOfficeDb db;
    WriteValidConfig(db.Dsn());
    Open();
    TWindowDriver& w = *driver_;
    EXPECT_EQ(w.Text(IDC_ED_UZYTKOWNIK), "test");
    EXPECT_EQ(w.Text(IDC_ED_EKSPORT), PathOf("eksport"));
    EXPECT_EQ(w.Text(IDC_LBL_ILE_MINUT_DO_STARTU), "Po starcie usługi odczekać:");
    // Text limits of the edits: 3 characters for the start delay, 5 for the port, 20 for the
    // timeout.
    for (const auto& [id, limit] :
         {std::pair{IDC_MED_START, 3}, {IDC_ED_PORT_FTP, 5}, {IDC_ED_TIMEOUT, 20}}) {
        EXPECT_EQ(w.TextLimit(id), limit) << id;
    }
    // The file sets neither CzySFtp nor OgraniczPlikiLogow, and the key password and the log file
    // count open disabled.
    EXPECT_FALSE(w.Enabled(IDC_ED_HASLO_PRIV));
    EXPECT_FALSE(w.Enabled(IDC_MED_ILE_PLIKOW_LOGU));

    w.SetText(IDC_ED_UZYTKOWNIK, "kierownik");
    w.SetText(IDC_ED_HOST_FTP, "serwer.example");
    w.SetText(IDC_ED_USER_FTP, "użytkownik Łódź");
    w.SetText(IDC_ED_HASLO_FTP, "tajne hasło żółć");
    w.SetText(IDC_ED_FOLDER_FTP, "dane");
    w.SetText(IDC_ED_TIMEOUT, "5000");
    w.Select(IDC_CB_POZIOM_LOGOWANIA, 2);
    // ChooseRadio sets the whole group by hand, then presses the chosen one so its handler updates
    // the dependent controls, here enabling the key password and disabling TLS.
    w.ChooseRadio(IDC_RB_SFTP, {IDC_RB_FTP, IDC_RB_SFTP, IDC_RB_SFTP_HASLO});
    EXPECT_TRUE(w.Enabled(IDC_ED_HASLO_PRIV));
    EXPECT_FALSE(w.Enabled(IDC_CB_SZYFROWANIE_TLS));
    w.ChooseRadio(IDC_RB_SFTP_HASLO, {IDC_RB_FTP, IDC_RB_SFTP, IDC_RB_SFTP_HASLO});
    // SetChecked alone changes only the tick; Press sends the click so the handler enables the log
    // file count.
    w.SetChecked(IDC_CB_OGRANICZ_PLIKI_LOG, true);
    w.Press(IDC_CB_OGRANICZ_PLIKI_LOG);
    EXPECT_FALSE(w.Enabled(IDC_ED_HASLO_PRIV));
    EXPECT_TRUE(w.Enabled(IDC_MED_ILE_PLIKOW_LOGU));
    w.ChooseRadio(IDC_RB_TYDZIEN, {IDC_RB_DZIEN, IDC_RB_TYDZIEN, IDC_RB_MIESIAC});
    // Weekday index 2 is saved as DzienTygodnia=3.
    w.Select(IDC_CB_TYDZIEN, 2);
    w.SetDate(IDC_DT_OD_DNIA, TdtTools::EncodeDate(2024, 2, 29));
    // The picture of the window in the README comes from here.
    if (const char* shot = std::getenv("OSTREL_SETUP_SCREENSHOT")) {
        w.SaveScreenshot(shot);
    }
    // Both clicks are posted and handled in order, so saving ends before Wyjście closes the
    // window.
    w.Click(IDC_ZAPISZ);
    Exit();

    const std::string file = ReadFile(ConfigPath());
    // The ciphered FTP password must not appear in the file's text; deciphered, it must match with
    // its Polish letters.
    EXPECT_EQ(file.find("tajne"), std::string::npos) << "a password in clear";
    TSrvConfig service = ReadAsService();
    EXPECT_EQ(service.Uzytkownik, "kierownik");
    EXPECT_EQ(service.LogLevel, 2);
    EXPECT_EQ(service.GetStr("FtpHost"), "serwer.example");
    EXPECT_EQ(service.GetStr("FtpUser"), "użytkownik Łódź");
    EXPECT_EQ(DecryptPassword(service.GetStr("FtpHaslo"), kPasswordKeyText1, kPasswordKeyText2),
              "tajne hasło żółć");
    EXPECT_EQ(service.GetStr("FtpFolder"), "dane/");
    EXPECT_EQ(service.GetStr("FtpTimeout"), "5000");
    // The sFTP password mode is stored as 2 and the week mode as 1.
    EXPECT_EQ(service.GetStr("CzySFtp"), "2");
    EXPECT_EQ(service.GetStr("CzestoscWysylki"), "1");
    EXPECT_EQ(service.GetStr("DzienTygodnia"), "3");
    EXPECT_EQ(service.GetStr("WysylajDaneOdNowegoDnia"), "20240229");
    EXPECT_EQ(service.GetStr("OgraniczPlikiLogow"), "1");
    const std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find("|INFO   |Zapisano konfigurację usługi\r\n"), std::string::npos);
    EXPECT_NE(log.find("|INFO   |Zakończono konfigurację.\r\n"), std::string::npos);
}

// An unreadable timeout stops the save with a box, and the file is then compared byte for byte
// with what was written before.
TEST_F(SetupWindowTest, RefusesAnInvalidValueWithTheMessageOfTheQtWindow) {
    TBackOfficeDb db;
    WriteValidConfig(db.Dsn());
    const std::string before = ReadFile(ConfigPath());
    Open();
    driver_->SetText(IDC_ED_TIMEOUT, "abc");
    driver_->Click(IDC_ZAPISZ);
    const TWindowBox box = driver_->WaitForBox(30s);
    EXPECT_EQ(box.Title, "Błędna konfuguracja");
    EXPECT_EQ(box.Text.rfind("Błędna wartość parametru Timeout", 0), 0u) << box.Text;
    driver_->Answer(box, IDOK);
    Exit();
    EXPECT_EQ(ReadFile(ConfigPath()), before);
}

TEST_F(SetupWindowTest, ConnectionTestAgainstTheFtpServerShowsItsResult) {
    TTestFtpServer server;
    Open();
    TWindowDriver& w = *driver_;
    w.SetText(IDC_ED_HOST_FTP, server.Host());
    w.SetText(IDC_ED_PORT_FTP, std::to_string(server.Port()));
    w.SetText(IDC_ED_USER_FTP, server.User());
    w.SetText(IDC_ED_HASLO_FTP, server.Password());
    // "./" names the server's own starting folder, which exists, so the test reaches success.
    w.SetText(IDC_ED_FOLDER_FTP, "./");
    w.SetText(IDC_ED_TIMEOUT, "5000");
    w.Click(IDC_FTP_TEST);
    const TWindowBox box = w.WaitForBox(60s);
    EXPECT_EQ(box.Title, "Test połączenia");
    EXPECT_EQ(box.Text, "Połączenie powiodło się");
    w.Answer(box, IDOK);
    Exit();
    // No configuration was written before opening, so the file must still be absent afterwards.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath())) << "the test never saves";
}

TEST_F(SetupWindowTest, ManualExportOfOneDaySendsItsFiles) {
    // Three days from 2024-03-10 give data for 10, 11 and 12 March; the export below asks for the
    // 11th only.
    TGeneratorOptions options;
    options.startDate = "2024-03-10";
    options.days = 3;
    options.receiptsPerDay = 3;
    options.itemsPerReceipt = 1;
    options.documentsPerDay = 1;
    options.registers = 1;
    options.warehouses = 1;
    options.goods = 5;
    TBackOfficeDb db(options);
    TTestFtpServer server;
    // UsunPlikiPoEksporcie=0 keeps the exported files in the local folder, so each can be compared
    // with its copy on the server.
    WriteValidConfig(
        db.Dsn(),
        {"CzySFtp=0", "FtpHost=" + server.Host(), "FtpPort=" + std::to_string(server.Port()),
         "FtpUser=" + server.User(),
         "FtpHaslo=" + EncryptPassword(server.Password(), kPasswordKeyText1, kPasswordKeyText2),
         "FtpFolder=./", "FtpTimeout=5000", "UsunPlikiPoEksporcie=0"});
    Open();
    TWindowDriver& w = *driver_;
    w.SetDate(IDC_DT_OD, TdtTools::EncodeDate(2024, 3, 11));
    w.SetDate(IDC_DT_DO, TdtTools::EncodeDate(2024, 3, 11));
    w.Click(IDC_B_EKSPORT);
    // The export first asks for confirmation; the end box may take up to 120 seconds while files
    // are built and sent.
    const TWindowBox question = w.WaitForBox(30s);
    EXPECT_EQ(question.Title, "Uwaga");
    w.Answer(question, IDYES);
    const TWindowBox done = w.WaitForBox(120s);
    EXPECT_EQ(done.Title, "Informacja");
    EXPECT_EQ(done.Text, "Eksport zakończony");
    w.Answer(done, IDOK);
    Exit();

    std::vector<std::string> sent;
    // Every file left in the export folder must exist on the server with the same bytes, and there
    // must be exactly two of them for the one day.
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("eksport"))) {
        const std::string name = entry.path().filename().string();
        sent.push_back(name);
        EXPECT_EQ(ReadFile(server.PathOf(name)), ReadFile(PathOf("eksport/" + name))) << name;
    }
    EXPECT_EQ(sent.size(), 2u);
    // The log line shows both ends of the range as YYYY-MM-DD.
    EXPECT_NE(ReadFile(LogPath()).find(
                  "|INFO   |Rozpoczynam eksport za okres: 2024-03-11 - 2024-03-11\r\n"),
              std::string::npos);
}

TEST_F(SetupWindowTest, ExitWithoutSavingChangesNothing) {
    TBackOfficeDb db;
    WriteValidConfig(db.Dsn());
    const std::string before = ReadFile(ConfigPath());
    Open();
    driver_->SetText(IDC_ED_UZYTKOWNIK, "inny");
    driver_->SetChecked(IDC_CB_ZIP, true);
    Exit();
    EXPECT_EQ(ReadFile(ConfigPath()), before);
    // Without a save no _old copy is made either.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath() + "_old"));
}

}  // namespace
