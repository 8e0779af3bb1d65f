// Loading the instance configuration into the window and saving it back.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "config/password_cipher.h"
#include "form_fixture.h"
#include "setup/connection_list.h"

namespace {

// These overloads turn Qt text into std::string so that EXPECT_EQ can compare it with plain
// literals; the combo box version reads the text of the shown item.
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}
std::string Text(const QComboBox* list) {
    return list->currentText().toStdString();
}

// Each case writes its lines as the whole file, or removes the file when it has none, then opens a
// fresh window and checks its widgets. All cases share one log, which is checked after the loop.
TEST_F(SetupFormTest, ShowsStoredValuesWithTheirConversions) {
    const std::vector<std::pair<std::vector<std::string>, std::function<void(TMySetupForm&)>>>
        cases = {
            {{},
             [](TMySetupForm& f) {
                 // With no file every field shows its default, from the log level through to the
                 // send days.
                 EXPECT_EQ(Text(f.CbPoziomLogowania), "FINEST");
                 EXPECT_EQ(f.MEdStart->Text(), "1");
                 EXPECT_EQ(f.MEdIlePlikowLogu->Text(), "10");
                 EXPECT_EQ(f.MEdRozmiarPlikowLogu->Text(), "50");
                 EXPECT_EQ(f.MEdPrzerwy->Text(), "300");
                 EXPECT_EQ(Text(f.EdTimeout), "30000");
                 EXPECT_EQ(Text(f.EdPortFTP), "21");
                 EXPECT_EQ(Text(f.EdFolderFTP), "./");
                 EXPECT_TRUE(f.CbTrybPasywny->isChecked());
                 EXPECT_FALSE(f.CbSzyfrowanieTls->isChecked());
                 EXPECT_TRUE(f.CbSzyfrowanieTls->isEnabled());
                 EXPECT_TRUE(f.RBFTP->isChecked());
                 EXPECT_TRUE(f.RbDzien->isChecked());
                 EXPECT_EQ(Text(f.CbTydzien), "poniedziałek");
                 EXPECT_EQ(Text(f.CbMiesiac), "1");
                 // No connection is stored, so nothing in the list is selected.
                 EXPECT_EQ(f.CbBaza->currentIndex(), -1);
                 // No first day stored: ten days before today (2024-03-15).
                 EXPECT_EQ(f.DtOdDnia->date(), QDate(2024, 3, 5));
                 // With no file, the other two pickers land two days and one day before the fixed
                 // 2024-03-15.
                 EXPECT_EQ(f.DtOd->date(), QDate(2024, 3, 13));
                 EXPECT_EQ(f.DtDo->date(), QDate(2024, 3, 14));
             }},
            {{"LogLevel=9"},
             [](TMySetupForm& f) { EXPECT_EQ(Text(f.CbPoziomLogowania), "FINEST"); }},
            {{"LogLevel=x"}, [](TMySetupForm& f) { EXPECT_EQ(Text(f.CbPoziomLogowania), "FINE"); }},
            {{"LogLevel=1"},
             [](TMySetupForm& f) { EXPECT_EQ(Text(f.CbPoziomLogowania), "WARNING"); }},
            {{"FtpTimeout=-1"}, [](TMySetupForm& f) { EXPECT_EQ(Text(f.EdTimeout), "0"); }},
            {{"FtpTimeout=abc"}, [](TMySetupForm& f) { EXPECT_EQ(Text(f.EdTimeout), "0"); }},
            {{"FtpTimeout=0450"}, [](TMySetupForm& f) { EXPECT_EQ(Text(f.EdTimeout), "450"); }},
            {{"CzySFtp=1"},
             [](TMySetupForm& f) {
                 // CzySFtp=1 selects the first sFTP option, which enables the key password field.
                 EXPECT_TRUE(f.RBsFTP->isChecked());
                 EXPECT_TRUE(f.EdHasloPriv->isEnabled());
             }},
            {{"CzySFtp=2"},
             [](TMySetupForm& f) {
                 // CzySFtp=2 selects the other sFTP option and leaves the key password field
                 // disabled, while an unknown 7 falls back to plain FTP.
                 EXPECT_TRUE(f.RBsFTPHaslo->isChecked());
                 EXPECT_FALSE(f.EdHasloPriv->isEnabled());
             }},
            {{"CzySFtp=7"}, [](TMySetupForm& f) { EXPECT_TRUE(f.RBFTP->isChecked()); }},
            {{"DzienTygodnia=0"},
             [](TMySetupForm& f) { EXPECT_EQ(Text(f.CbTydzien), "poniedziałek"); }},
            {{"DzienTygodnia=7"},
             [](TMySetupForm& f) { EXPECT_EQ(Text(f.CbTydzien), "niedziela"); }},
            {{"DzienTygodnia=8"},
             [](TMySetupForm& f) { EXPECT_EQ(f.CbTydzien->currentIndex(), -1); }},
            {{"DzienMiesiaca=31"}, [](TMySetupForm& f) { EXPECT_EQ(Text(f.CbMiesiac), "31"); }},
            {{"CzestoscWysylki=2"}, [](TMySetupForm& f) { EXPECT_TRUE(f.RbMiesiac->isChecked()); }},
            {{"CzestoscWysylki=5"}, [](TMySetupForm& f) { EXPECT_TRUE(f.RbDzien->isChecked()); }},
            {{"OgraniczPlikiLogow=1", "IlePlikowLogu=1234", "CoIleSekundWymianaDanych=3600"},
             [](TMySetupForm& f) {
                 // Turning the log limit on enables the count field, so its value is both shown
                 // and editable.
                 EXPECT_TRUE(f.CbOgraniczPlikiLog->isChecked());
                 EXPECT_TRUE(f.MEdIlePlikowLogu->isEnabled());
                 // Values set by the program are never cut to the typing limit.
                 EXPECT_EQ(f.MEdIlePlikowLogu->Text(), "1234");
                 EXPECT_EQ(f.MEdPrzerwy->Text(), "3600");
             }},
            {{"WysylajDaneOdNowegoDnia=20240102", "WysylajDaneOdDnia=2023-05-06"},
             [](TMySetupForm& f) { EXPECT_EQ(f.DtOdDnia->date(), QDate(2024, 1, 2)); }},
            {{"WysylajDaneOdNowegoDnia=2024", "WysylajDaneOdDnia=2023-05-06"},
             [](TMySetupForm& f) { EXPECT_EQ(f.DtOdDnia->date(), QDate(2023, 5, 6)); }},
            {{"WysylajDaneOdDnia=6 maja"},
             [](TMySetupForm& f) {
                 // Unreadable: logged, the picker keeps its date.
                 EXPECT_EQ(f.DtOdDnia->date(), QDate(2000, 1, 1));
             }},
        };
    // Because each case overwrites or removes the file, no stored value carries over into the next
    // window.
    for (const auto& [lines, check] : cases) {
        SCOPED_TRACE(lines.empty() ? std::string("no file") : lines.front());
        if (lines.empty()) {
            std::filesystem::remove(ConfigPath());
        } else {
            WriteConfig(lines);
        }
        // The window lives only until this check returns and is destroyed at the end of the
        // statement.
        check(*Show());
    }
    // Level names are padded to seven characters between bars, so the searches include the spaces;
    // the separator is 59 dashes followed by "\r\n".
    const std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find("|INFO   |" + std::string(59, '-') + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("|INFO   |Uruchomiono konfigurację usługi w wersji:1.0.0.0\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("|SEVERE |Nie udało się sparsować daty od której wysyłać dokumenty: "
                       "6 maja\r\n"),
              std::string::npos);
}

// Matching ignores case and surrounding blanks, and the first match wins: "Magazyn" at 1 comes
// before "MAGAZYN" at 2. An unknown name falls back to item 0, while an empty name or an empty
// list gives -1.
TEST_F(SetupFormTest, SelectsTheConnectionIgnoringCaseAndBlanks) {
    const std::vector<std::string> items = {" Sklep ", "Magazyn", "MAGAZYN"};
    EXPECT_EQ(TMySetupForm::ConnectionItemOf(items, "magazyn"), 1);
    EXPECT_EQ(TMySetupForm::ConnectionItemOf(items, "sklep"), 0);
    EXPECT_EQ(TMySetupForm::ConnectionItemOf(items, "Biuro"), 0);
    EXPECT_EQ(TMySetupForm::ConnectionItemOf(items, ""), -1);
    EXPECT_EQ(TMySetupForm::ConnectionItemOf({}, "Biuro"), -1);

    // The list holds the data sources the driver manager knows.
    const auto names = BackOfficeConnectionNames();
    EXPECT_NE(std::find(names.begin(), names.end(), db_.Dsn()), names.end());
    // The file holds the upper-cased name, yet the window shows the list's own spelling of the
    // matching entry.
    WriteConfig({"NazwaPolaczenia=" + QString::fromStdString(db_.Dsn()).toUpper().toStdString()});
    EXPECT_EQ(Text(Show()->CbBaza), db_.Dsn());
}

// Every field is set, F2 saves, and the file is then read back both as text and as the service
// reads it.
TEST_F(SetupFormTest, SavesWhatTheServiceThenReads) {
    auto form = ValidForm();
    TMySetupForm& f = *form;
    f.EdUzytkownik->setText(QString::fromUtf8("kierownik"));
    f.EdHasloUzytkownika->setText(QStringLiteral("baza;haslo"));
    f.CbPoziomLogowania->setCurrentIndex(2);
    f.EdHostFTP->setText(QStringLiteral("ftp.example"));
    f.EdUserFTP->setText(QString::fromUtf8("użytkownik"));
    f.EdHasloFTP->setText(QStringLiteral("tajne=#haslo"));
    f.EdHasloPriv->setText(QStringLiteral("klucz"));
    f.EdFolderFTP->setText(QStringLiteral("upload"));
    f.EdTimeout->setText(QStringLiteral("0"));
    f.EdPortFTP->setText(QStringLiteral("2121"));
    f.CbTrybPasywny->setChecked(false);
    f.CbSzyfrowanieTls->setChecked(true);
    f.RBsFTPHaslo->setChecked(true);
    f.CbZip->setChecked(true);
    f.Ed7Zip->setText(QStringLiteral("/usr/bin"));
    f.CbUsunPlik->setChecked(true);
    f.RbTydzien->setChecked(true);
    f.CbTydzien->setCurrentIndex(6);
    f.CbMiesiac->setCurrentIndex(-1);
    f.DtOdDnia->setDate(QDate(2024, 2, 29));

    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_TRUE(boxes.empty());
    // Saving adds the trailing '/' to the FTP folder, so "upload" becomes "upload/".
    EXPECT_EQ(Text(f.EdFolderFTP), "upload/");
    const std::string file = ReadFile(ConfigPath());
    // rfind at position 0 tests that the file starts with the connection, user and log level lines
    // in that order.
    EXPECT_EQ(file.rfind(
                  "NazwaPolaczenia=" + db_.Dsn() + "\r\nUzytkownik=kierownik\r\nLogLevel=2\r\n", 0),
              0u);
    // Both passwords are stored encrypted, so neither clear text may appear anywhere in the file.
    EXPECT_EQ(file.find("tajne"), std::string::npos) << "a password in clear";
    EXPECT_EQ(file.find("baza;haslo"), std::string::npos) << "a password in clear";

    TSrvConfig service = ReadAsService();
    EXPECT_EQ(service.NazwaPolaczenia, db_.Dsn());
    EXPECT_EQ(service.Uzytkownik, "kierownik");
    EXPECT_EQ(service.LogLevel, 2);
    // The widget settings map to stored numbers as follows: weekly sending is 1, the week list's
    // index 6 is day 7, the empty month list is 0, the second sFTP option is 2. The picked date is
    // stored in two formats.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FtpHost", "ftp.example"},
        {"FtpUser", "użytkownik"},
        {"FtpFolder", "upload/"},
        {"FtpTimeout", "0"},
        {"FtpPort", "2121"},
        {"FtpTrybPasywny", "0"},
        {"FtpSzyfrowanieTls", "1"},
        {"KatalogEksp", PathOf("eksport")},
        {"CzySFtp", "2"},
        {"Archiwizacja", "1"},
        {"Katalog7Zip", "/usr/bin"},
        {"UsunPlikiPoEksporcie", "1"},
        {"CzestoscWysylki", "1"},
        {"DzienTygodnia", "7"},
        {"DzienMiesiaca", "0"},
        {"WysylajDaneOdDnia", "2024-02-29"},
        {"WysylajDaneOdNowegoDnia", "20240229"},
        {"IleMinutOczekiwaniaPrzedStartem", "1"},
        {"IlePlikowLogu", "10"},
        {"RozmiarPlikowLogu", "50"},
        {"OgraniczPlikiLogow", "0"},
        {"CoIleSekundWymianaDanych", "300"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(service.GetStr(key), value) << key;
    }
    // The FTP and sFTP passwords decrypt with the two key texts, and the database password comes
    // back through BackOfficePassword.
    EXPECT_EQ(DecryptPassword(service.GetStr("FtpHaslo"), kPasswordKeyText1, kPasswordKeyText2),
              "tajne=#haslo");
    EXPECT_EQ(DecryptPassword(service.GetStr("sFtpHaslo"), kPasswordKeyText1, kPasswordKeyText2),
              "klucz");
    EXPECT_EQ(BackOfficePassword(service), "baza;haslo");
    // The database password must not reach the log either.
    EXPECT_EQ(ReadFile(LogPath()).find("baza;haslo"), std::string::npos);
    EXPECT_NE(ReadFile(LogPath()).find("|INFO   |Zapisano konfigurację usługi\r\n"),
              std::string::npos);

    // Shown again, the window holds what was saved; FTP is stored as 0, an empty folder as "/".
    auto again = Show();
    // A second window shows the decrypted passwords in their fields, with the database password
    // masked.
    EXPECT_EQ(Text(again->EdHasloFTP), "tajne=#haslo");
    EXPECT_EQ(Text(again->EdHasloUzytkownika), "baza;haslo");
    EXPECT_EQ(again->EdHasloUzytkownika->echoMode(), QLineEdit::Password);
    EXPECT_EQ(again->DtOdDnia->date(), QDate(2024, 2, 29));
    EXPECT_EQ(Text(again->CbTydzien), "niedziela");
    again->RBFTP->setChecked(true);
    again->EdFolderFTP->clear();
    // ASSERT stops the test here, since the reads below mean nothing if this save failed.
    ASSERT_TRUE(again->SaveConfiguration());
    EXPECT_EQ(ReadAsService().GetStr("CzySFtp"), "0");
    EXPECT_EQ(ReadAsService().GetStr("FtpFolder"), "/");
    // Saving over an existing file leaves the previous one beside it with "_old" added to its
    // name.
    EXPECT_TRUE(std::filesystem::exists(ConfigPath() + "_old"));
}

// Each case starts from a valid window, applies one edit and saves. A refused save shows all
// failed checks in one box, one line each and in the order the checks run, e.g. export folder
// before database before timeout.
TEST_F(SetupFormTest, RefusesToSaveWhatTheChecksFind) {
    struct TCheckCase {
        const char* name;
        std::function<void(TMySetupForm&)> edit;
        std::string errors;  // empty: saved
    };
    const std::string zipError =
        "Zaznaczono używanie kompresowania danych a nie podano poprawnego katalogu programu 7Zip\n";
    const std::vector<TCheckCase> cases = {
        {"timeout abc", [](TMySetupForm& f) { f.EdTimeout->setText("abc"); },
         "Błędna wartość parametru Timeout\n"},
        {"timeout -5", [](TMySetupForm& f) { f.EdTimeout->setText("-5"); },
         "Błędna wartość parametru Timeout\n"},
        {"timeout 0", [](TMySetupForm& f) { f.EdTimeout->setText("0"); }, ""},
        {"7z without separator",
         [](TMySetupForm& f) {
             f.CbZip->setChecked(true);
             f.Ed7Zip->setText("/usr/bin");
         },
         ""},
        {"7z with separator",
         [](TMySetupForm& f) {
             f.CbZip->setChecked(true);
             f.Ed7Zip->setText("/usr/bin/");
         },
         ""},
        {"7z missing",
         [this](TMySetupForm& f) {
             f.CbZip->setChecked(true);
             // The test folder exists but holds no 7Zip program, so the check fails only while
             // packing is on.
             f.Ed7Zip->setText(QString::fromStdString(Folder()));
         },
         zipError},
        {"7z missing, packing off",
         [this](TMySetupForm& f) { f.Ed7Zip->setText(QString::fromStdString(Folder())); }, ""},
        {"three at once",
         [](TMySetupForm& f) {
             // With the export folder cleared, its message ends in an empty path after the colon.
             f.EdEksport->clear();
             f.CbBaza->setCurrentIndex(-1);
             f.EdTimeout->setText("x");
         },
         "Nie istnieje kataog eksportu: \nNie wybrano bazy danych\n"
         "Błędna wartość parametru Timeout\n"},
        {"missing folder and user",
         [this](TMySetupForm& f) {
             f.EdEksport->setText(QString::fromStdString(PathOf("brak")));
             f.EdUzytkownik->clear();
             f.CbZip->setChecked(true);
         },
         "Nie istnieje kataog eksportu: " + PathOf("brak") + "\nNie podano użytkownika\n" +
             zipError},
    };
    for (const TCheckCase& check : cases) {
        SCOPED_TRACE(check.name);
        // The backup from the previous case's save is removed, so each case starts without one.
        std::filesystem::remove(ConfigPath() + "_old");
        auto form = ValidForm();
        const std::string before = ReadFile(ConfigPath());
        // A folder without its trailing '/' shows the outcome: a save rewrites it as "dane/", and
        // a refused save leaves it as typed.
        form->EdFolderFTP->setText("dane");
        check.edit(*form);
        boxes.clear();
        const bool saved = form->SaveConfiguration();
        EXPECT_EQ(saved, check.errors.empty());
        if (saved) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(Text(form->EdFolderFTP), "dane/");
        } else {
            // A refused save shows exactly one box and leaves the file byte for byte as before.
            EXPECT_EQ(boxes, (std::vector<TShownBox>{{check.errors, "Błędna konfuguracja", 64}}));
            EXPECT_EQ(ReadFile(ConfigPath()), before);
            EXPECT_EQ(Text(form->EdFolderFTP), "dane");
            // The same messages go to the log as a WARNING, without the final newline.
            EXPECT_NE(ReadFile(LogPath()).find("|WARNING|" +
                                               check.errors.substr(0, check.errors.size() - 1)),
                      std::string::npos);
        }
    }
}

// "#" would start a comment when the file is read back: the window names the key in
// its box and leaves the file as it was.
TEST_F(SetupFormTest, RefusesAValueTheFileCannotHold) {
    // The refused value stops the save before anything is written.
    auto form = ValidForm();
    const std::string before = ReadFile(ConfigPath());
    form->EdHostFTP->setText("serwer#2");
    boxes.clear();
    EXPECT_FALSE(form->SaveConfiguration());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Błędna konfuguracja");
    EXPECT_NE(boxes[0].Text.find("Wartość parametru FtpHost zawiera znak \"#\""),
              std::string::npos)
        << boxes[0].Text;
    EXPECT_EQ(ReadFile(ConfigPath()), before);
    // No backup exists, which shows the old file was never moved aside.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath() + "_old"));
}

// Escape closes the window and drops the edited user without writing the file, and the log records
// the end of configuration.
TEST_F(SetupFormTest, ExitClosesWithoutSavingAndSaysSoInTheLog) {
    auto form = ValidForm();
    const std::string before = ReadFile(ConfigPath());
    form->EdUzytkownik->setText("inny");
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFile(ConfigPath()), before);
    EXPECT_NE(ReadFile(LogPath()).find("|INFO   |Zakończono konfigurację.\r\n"), std::string::npos);
}

// The name runs from "-n=" up to the first blank or '-'. The option is case-sensitive, a blank
// right after '=' gives no name, and quote characters inside the name are kept.
TEST_F(SetupFormTest, TakesTheInstanceNameFromTheCommandLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-setup -n=Sklep1", "Sklep1"},
        {"-setup -n=Sklep-2", "Sklep"},
        {"-setup -n=Sklep1 -x", "Sklep1"},
        {"-setup", ""},
        {"-setup -n= x", ""},
        {"-setup -N=abc", ""},
        {"\"-n=a\"b", "a\"b"}};
    for (const auto& [line, name] : cases) {
        // A bare window that is never shown is enough to parse the command line.
        TMySetupForm form;
        form.SetInstanceName(line);
        EXPECT_EQ(form.InstanceName(), name) << line;
    }
    // Without a name, the window reads BrovikSrv.conf and logs to SrvKonf.log, the file names
    // without the "Test" suffix.
    WriteConfig({"Uzytkownik=sklep1"});
    std::filesystem::rename(ConfigPath(), PathOf("BrovikSrv.conf"));
    auto form = Show("-setup");
    EXPECT_EQ(Text(form->EdUzytkownik), "sklep1");
    EXPECT_TRUE(std::filesystem::exists(PathOf("SrvKonf.log")));
}

}  // namespace
