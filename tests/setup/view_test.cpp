// The Qt window as a view over the form model: the controls show what the model
// loads, hand back what the operator changes, and the buttons reach their handlers.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "config/password_cipher.h"
#include "form_fixture.h"
#include "support/ftp_server.h"
#include "support/ssh_server.h"

namespace {

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}
std::string Text(const QComboBox* list) {
    return list->currentText().toStdString();
}

// Each setting is written in the service's file form and must show in its control; numeric codes
// come out as choices, e.g. LogLevel=1 as "WARNING", CzySFtp=1 as the sFTP key radio,
// CzestoscWysylki=2 as the month radio and DzienTygodnia=3 as "środa".
TEST_F(SetupFormTest, ControlsShowTheLoadedValues) {
    WriteConfig({"NazwaPolaczenia=" + db_.Dsn(),
                 "Uzytkownik=kierownik",
                 "LogLevel=1",
                 "CzySFtp=1",
                 "FtpHost=ftp.example",
                 "FtpUser=sklep",
                 "FtpFolder=dane/",
                 "FtpPort=2222",
                 "FtpTimeout=0450",
                 "FtpTrybPasywny=0",
                 "CzestoscWysylki=2",
                 "DzienTygodnia=3",
                 "DzienMiesiaca=31",
                 "OgraniczPlikiLogow=1",
                 "IlePlikowLogu=1234",
                 "RozmiarPlikowLogu=7",
                 "IleMinutOczekiwaniaPrzedStartem=5",
                 "CoIleSekundWymianaDanych=3600",
                 "KatalogEksp=/eksport",
                 "Archiwizacja=1",
                 "Katalog7Zip=/usr/bin",
                 "UsunPlikiPoEksporcie=1",
                 "WysylajDaneOdNowegoDnia=20240102",
                 "FtpHaslo=" + EncryptPassword("tajne", kPasswordKeyText1, kPasswordKeyText2)});
    // The FTP password is stored ciphered with both key texts, so the field showing "tajne" proves
    // it was deciphered on load.
    auto form = Show();
    TMySetupForm& f = *form;
    EXPECT_EQ(Text(f.CbBaza), db_.Dsn());
    EXPECT_EQ(Text(f.EdUzytkownik), "kierownik");
    EXPECT_EQ(Text(f.CbPoziomLogowania), "WARNING");
    EXPECT_TRUE(f.RBsFTP->isChecked());
    EXPECT_FALSE(f.RBFTP->isChecked());
    // The sFTP key mode enables the key password field and disables the TLS box.
    EXPECT_TRUE(f.EdHasloPriv->isEnabled());
    EXPECT_FALSE(f.CbSzyfrowanieTls->isEnabled());
    EXPECT_EQ(Text(f.EdHostFTP), "ftp.example");
    EXPECT_EQ(Text(f.EdUserFTP), "sklep");
    EXPECT_EQ(Text(f.EdHasloFTP), "tajne");
    EXPECT_EQ(f.EdHasloFTP->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Text(f.EdFolderFTP), "dane/");
    EXPECT_EQ(Text(f.EdPortFTP), "2222");
    // The stored "0450" is shown as "450": the value is read as a number, dropping the leading
    // zero.
    EXPECT_EQ(Text(f.EdTimeout), "450");
    EXPECT_FALSE(f.CbTrybPasywny->isChecked());
    EXPECT_TRUE(f.RbMiesiac->isChecked());
    EXPECT_EQ(Text(f.CbTydzien), "środa");
    EXPECT_EQ(Text(f.CbMiesiac), "31");
    EXPECT_TRUE(f.CbOgraniczPlikiLog->isChecked());
    EXPECT_TRUE(f.MEdIlePlikowLogu->isEnabled());
    // Limiting log files enables the count field, which shows the stored 1234.
    EXPECT_EQ(f.MEdIlePlikowLogu->Text(), "1234");
    EXPECT_EQ(f.MEdRozmiarPlikowLogu->Text(), "7");
    EXPECT_EQ(f.MEdStart->Text(), "5");
    EXPECT_EQ(f.MEdPrzerwy->Text(), "3600");
    EXPECT_EQ(Text(f.EdEksport), "/eksport");
    EXPECT_TRUE(f.CbZip->isChecked());
    EXPECT_EQ(Text(f.Ed7Zip), "/usr/bin");
    EXPECT_TRUE(f.CbUsunPlik->isChecked());
    // WysylajDaneOdNowegoDnia is read as YYYYMMDD, 20240102 giving 2 January 2024.
    EXPECT_EQ(f.DtOdDnia->date(), QDate(2024, 1, 2));
    // No key in the file sets the export range, so these two dates come from the fixture's setup,
    // not from the file.
    EXPECT_EQ(f.DtOd->date(), QDate(2024, 3, 13));
    EXPECT_EQ(f.DtDo->date(), QDate(2024, 3, 14));
}

// Fills every control, saves with F2, then reads the file as the service would, so each control's
// stored form is checked key by key.
TEST_F(SetupFormTest, SavesWhatTheServiceThenReads) {
    auto form = ValidForm();
    TMySetupForm& f = *form;
    f.EdUzytkownik->setText(QString::fromUtf8("kierownik"));
    f.EdHasloUzytkownika->setText(QStringLiteral("baza;haslo"));
    // Index 2 is stored as LogLevel=2, the index itself.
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
    // Weekday index 6 is stored as DzienTygodnia=7, the index plus one; clearing the month list
    // with -1 stores DzienMiesiaca=0.
    f.CbTydzien->setCurrentIndex(6);
    f.CbMiesiac->setCurrentIndex(-1);
    f.DtOdDnia->setDate(QDate(2024, 2, 29));

    // F2 is the save shortcut; no box may appear, as any refusal or error would show one.
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_TRUE(boxes.empty());
    // Saving appends the trailing slash to the folder and writes it back to the field.
    EXPECT_EQ(Text(f.EdFolderFTP), "upload/");
    const std::string file = ReadFile(ConfigPath());
    // rfind at position 0 checks that the file begins with these three lines, in this order, each
    // ended by CR LF.
    EXPECT_EQ(file.rfind(
                  "NazwaPolaczenia=" + db_.Dsn() + "\r\nUzytkownik=kierownik\r\nLogLevel=2\r\n", 0),
              0u);
    EXPECT_EQ(file.find("tajne"), std::string::npos) << "a password in clear";
    EXPECT_EQ(file.find("baza;haslo"), std::string::npos) << "a password in clear";

    TSrvConfig service = ReadAsService();
    EXPECT_EQ(service.NazwaPolaczenia, db_.Dsn());
    EXPECT_EQ(service.Uzytkownik, "kierownik");
    EXPECT_EQ(service.LogLevel, 2);
    // RBsFTPHaslo is stored as CzySFtp=2 and RbTydzien as CzestoscWysylki=1; the last five keys
    // belong to fields this test leaves alone and keep the values the form started with.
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
    EXPECT_EQ(DecryptPassword(service.GetStr("FtpHaslo"), kPasswordKeyText1, kPasswordKeyText2),
              "tajne=#haslo");
    EXPECT_EQ(DecryptPassword(service.GetStr("sFtpHaslo"), kPasswordKeyText1, kPasswordKeyText2),
              "klucz");
    // The passwords hold ';', '=' and '#' and still come back whole after ciphering and reading.
    EXPECT_EQ(BackOfficePassword(service), "baza;haslo");
    // The log gets the save message but never the database password.
    EXPECT_EQ(ReadFile(LogPath()).find("baza;haslo"), std::string::npos);
    EXPECT_NE(ReadFile(LogPath()).find("|INFO   |Zapisano konfigurację usługi\r\n"),
              std::string::npos);

    // Shown again, the window holds what was saved; FTP is stored as 0, an empty folder as "/".
    auto again = Show();
    EXPECT_EQ(Text(again->EdHasloFTP), "tajne=#haslo");
    EXPECT_EQ(Text(again->EdHasloUzytkownika), "baza;haslo");
    EXPECT_EQ(again->EdHasloUzytkownika->echoMode(), QLineEdit::Password);
    EXPECT_EQ(again->DtOdDnia->date(), QDate(2024, 2, 29));
    EXPECT_EQ(Text(again->CbTydzien), "niedziela");
    // Plain FTP and an empty folder exercise the other stored forms; SaveConfiguration returns
    // true on success.
    again->RBFTP->setChecked(true);
    again->EdFolderFTP->clear();
    ASSERT_TRUE(again->SaveConfiguration());
    EXPECT_EQ(ReadAsService().GetStr("CzySFtp"), "0");
    EXPECT_EQ(ReadAsService().GetStr("FtpFolder"), "/");
    // A save over an existing file leaves the previous file beside it with the suffix _old.
    EXPECT_TRUE(std::filesystem::exists(ConfigPath() + "_old"));
}

// Escape leaves the window; the file stays byte for byte as before despite the changed user, and
// the log records the end.
TEST_F(SetupFormTest, ExitClosesWithoutSavingAndSaysSoInTheLog) {
    auto form = ValidForm();
    const std::string before = ReadFile(ConfigPath());
    form->EdUzytkownik->setText("inny");
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFile(ConfigPath()), before);
    EXPECT_NE(ReadFile(LogPath()).find("|INFO   |Zakończono konfigurację.\r\n"), std::string::npos);
}

// The first click fails because the folder dane is not on the server and shows one box titled
// UWAGA; once the folder exists the same click reports success.
TEST_F(SetupFormTest, ButtonsRunTheConnectionTestAndShowItsErrors) {
    TTestFtpServer server;
    auto form = Show();
    form->EdHostFTP->setText(QString::fromStdString(server.Host()));
    form->EdPortFTP->setText(QString::number(server.Port()));
    form->EdUserFTP->setText(QString::fromStdString(server.User()));
    form->EdHasloFTP->setText(QString::fromStdString(server.Password()));
    form->EdFolderFTP->setText(QStringLiteral("dane"));
    form->FTPTest->click();
    // The model ends the folder with '/' and the field shows it.
    EXPECT_EQ(Text(form->EdFolderFTP), "dane/");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "UWAGA");
    MakeFolder(server.PathOf("dane"));
    boxes.clear();
    form->FTPTest->click();
    // Comparing the whole vector checks text, title and flags of the only box shown.
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Połączenie powiodło się", "Test połączenia", 64}}));

    // An error that escapes a handler is shown in a box with the stop icon; the window stays.
    TTestSshServer ssh(TSshServerKind::PasswordLogin);
    // click() rather than setChecked() so the radio's clicked handler runs as for an operator.
    form->RBsFTPHaslo->click();
    form->EdHostFTP->setText(QString::fromStdString(ssh.Host()));
    form->EdPortFTP->setText(QString::number(ssh.Port()));
    form->EdHasloFTP->setText(QStringLiteral("zle-haslo"));
    boxes.clear();
    form->FTPTest->click();
    ASSERT_EQ(boxes.size(), 1u);
    // The title is the application name set in main, not a title of the handler's own boxes.
    EXPECT_EQ(boxes[0].Title, "Brovik Service Setup");
    EXPECT_EQ(boxes[0].Flags, 16);
    EXPECT_FALSE(boxes[0].Text.empty());
    EXPECT_TRUE(form->isVisible());
}

}  // namespace
