// The window over a configuration file it must refuse, and over passwords whose key file
// cannot be used: it says so when it opens, saves nothing in place of what it could not
// read, and tries no connection with an empty password.

#include <sys/stat.h>

#include <filesystem>

#include "config/password_cipher.h"
#include "model_fixture.h"
#include "platform/instance_home.h"
#include "support/ftp_server.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWarning = 48;

class UnusableFilesFormTest : public FormModelTest {
protected:
    static std::string Encrypt(const std::string& plain) {
        return EncryptPassword(plain, kPasswordKeyText1, kPasswordKeyText2);
    }
};

TEST_F(UnusableFilesFormTest, ARefusedConfigurationFileIsSaidAndNeverReplaced) {
    MakeFolder(PathOf("inne"));
    WriteFile(PathOf("inne/BrovikSrvTest.conf"), "NazwaPolaczenia=" + db_.Dsn() + "\r\n");
    fs::create_symlink(PathOf("inne/BrovikSrvTest.conf"), ConfigPath());
    auto form = Show();
    const std::string line = "Nie można użyć pliku konfiguracyjnego " + ConfigPath() +
                             ": to dowiązanie symboliczne, a nie zwykły plik; nie otwarto go";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Uwaga");
    EXPECT_EQ(boxes[0].Text.rfind(line + ".\n\n", 0), 0u) << boxes[0].Text;
    EXPECT_TRUE(LogHas("|SEVERE |" + line));

    boxes.clear();
    MakeFolder(PathOf("eksport"));
    form->Values().CbBaza = 0;
    form->Values().EdUzytkownik = "test";
    form->Values().EdEksport = PathOf("eksport");
    EXPECT_FALSE(form->SaveConfiguration());
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Nie zapisano konfiguracji: n" + line.substr(1),
                                              "Błędna konfuguracja", kWarning}}));
    EXPECT_TRUE(fs::is_symlink(ConfigPath()));
    EXPECT_EQ(ReadFile(PathOf("inne/BrovikSrvTest.conf")), "NazwaPolaczenia=" + db_.Dsn() + "\r\n");
}

TEST_F(UnusableFilesFormTest, PasswordsWhoseKeyFileCannotBeUsedAreKeptAndNeverSentEmpty) {
    TTestFtpServer server;
    const std::string ftpPassword = Encrypt(server.Password());
    const std::string userPassword = Encrypt("tajne-bazy");
    const std::string key = ReadFile(PathOf(kPasswordKeyFileName));
    MakeFolder(PathOf("eksport"));
    WriteConfig({"NazwaPolaczenia=" + db_.Dsn(), "Uzytkownik=test",
                 "KatalogEksp=" + PathOf("eksport"), "CzySFtp=0", "FtpHost=" + server.Host(),
                 "FtpPort=" + std::to_string(server.Port()), "FtpUser=" + server.User(),
                 "FtpHaslo=" + ftpPassword, "HasloUzytkownika=" + userPassword});
    fs::remove(PathOf(kPasswordKeyFileName));
    ASSERT_EQ(mkfifo(PathOf(kPasswordKeyFileName).c_str(), 0600), 0);
    const std::string why = "Nie można użyć pliku klucza haseł " + PathOf(kPasswordKeyFileName) +
                            ": to potok (FIFO), a nie zwykły plik; nie otwarto go";

    auto form = Show();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.rfind(why + " (potrzebny do hasła FtpHaslo)\n" + why +
                                      " (potrzebny do hasła HasloUzytkownika)\n",
                                  0),
              0u)
        << boxes[0].Text;
    EXPECT_EQ(form->Values().EdHasloFTP, "");

    // The test does not log in with the empty field in place of the stored password.
    boxes.clear();
    form->FTPTestClick();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Nie wykonano testu połączenia: " + why +
                                                  " (potrzebny do hasła FtpHaslo)",
                                              "Test połączenia", kWarning}}));
    EXPECT_FALSE(LogHas("Test połączenia z serwerem ftp"));

    // Saving keeps both stored passwords as they were.
    boxes.clear();
    EXPECT_TRUE(form->SaveConfiguration());
    EXPECT_EQ(ReadAsService().GetStr("FtpHaslo"), ftpPassword);
    EXPECT_EQ(ReadAsService().GetStr("HasloUzytkownika"), userPassword);

    // A new password cannot be stored without the key file.
    form->Values().EdHasloFTP = "nowe";
    EXPECT_FALSE(form->SaveConfiguration());
    EXPECT_EQ(boxes, (std::vector<TShownBox>{
                         {"Nie zapisano konfiguracji: " + why, "Błędna konfuguracja", kWarning}}));
    EXPECT_EQ(ReadAsService().GetStr("FtpHaslo"), ftpPassword);

    // With the key file right again the kept passwords are the ones stored at first.
    fs::remove(PathOf(kPasswordKeyFileName));
    WriteFile(PathOf(kPasswordKeyFileName), key);
    TSrvConfig config = ReadAsService();
    EXPECT_EQ(StoredPassword(config, "FtpHaslo"), server.Password());
    EXPECT_EQ(BackOfficePassword(config), "tajne-bazy");
}

}  // namespace
