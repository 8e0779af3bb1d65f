// The connection test against real FTP and SSH servers on 127.0.0.1.

#include <filesystem>

#include "model_fixture.h"
#include "support/ftp_server.h"
#include "support/servers/child_process.h"
#include "support/ssh_server.h"

namespace {

// The same scenarios as the window's connection tests, run on TSetupFormModel directly. Fields are
// set through Values(), FTPTestClick takes the place of the button, and Enabling() takes the place
// of widget state.
class ConnectionTest : public FormModelTest {
protected:
    void FillFtp(TSetupFormModel& form, const TTestFtpServer& server, const std::string& folder) {
        TSetupFormValues& v = form.Values();
        // CzySFtp 0 selects plain FTP. The sFTP tests below pass 1 for key login and 2 for
        // password login.
        v.CzySFtp = 0;
        v.EdHostFTP = server.Host();
        v.EdPortFTP = std::to_string(server.Port());
        v.EdUserFTP = server.User();
        v.EdHasloFTP = server.Password();
        v.EdFolderFTP = folder;
        v.EdTimeout = "5000";
    }
    void FillSsh(TSetupFormModel& form, const TTestSshServer& server, int kind) {
        TSetupFormValues& v = form.Values();
        v.CzySFtp = kind;
        v.EdHostFTP = server.Host();
        v.EdPortFTP = std::to_string(server.Port());
        v.EdUserFTP = server.User();
        v.EdHasloFTP = server.Password();
        v.EdFolderFTP = "./";
        v.EdTimeout = "5000";
    }
    // Appends "\r\n" so that only text running to the end of a log line matches.
    bool LogHasLine(const std::string& line) const { return LogHas(line + "\r\n"); }
    std::string KeyPath() const { return PathOf("Keys/Private.ssl"); }
};

TEST_F(ConnectionTest, FtpServerWithItsFolderIsReportedAndNothingIsSaved) {
    TTestFtpServer server;
    auto form = Show();
    FillFtp(*form, server, "./");
    form->FTPTestClick();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Połączenie powiodło się", "Test połączenia", 64}}));
    EXPECT_TRUE(LogHasLine("|INFO   |Test połączenia z serwerem ftp: 127.0.0.1"));
    EXPECT_TRUE(LogHasLine("|INFO   |Test połączenia zakończony pomyślnie."));
    // Running the test must leave no configuration file behind.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath())) << "the test never saves";
}

TEST_F(ConnectionTest, FtpTestUsesTheTlsSettingOfTheWindow) {
    TTempFolder certificates("ostrel-tls");
    const TTestTlsFiles tls = MakeTestTlsFiles(certificates.Path());
    TFtpServerOptions options;
    options.TlsCertificate = tls.ServerCertificate;
    options.TlsKey = tls.ServerKey;
    TTestFtpServer server(options);
    std::filesystem::create_directories(PathOf("Keys"));
    std::filesystem::copy_file(tls.AuthorityCertificate, PathOf("Keys/FtpCA.pem"));
    auto form = Show();
    FillFtp(*form, server, "./");

    // TLS is switched on through the value itself; no checkbox exists at this level.
    form->Values().CbSzyfrowanieTls = true;
    form->FTPTestClick();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Połączenie powiodło się", "Test połączenia", 64}}));

    // Without it the server, which requires TLS, refuses the login.
    boxes.clear();
    form->Values().CbSzyfrowanieTls = false;
    form->FTPTestClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "UWAGA");
    // The setting belongs to FTP only.
    form->Values().CzySFtp = 1;
    // Enabling() is derived from the values, so setting CzySFtp to 1 is enough to turn off the TLS
    // switch, without any click.
    EXPECT_FALSE(form->Enabling().SzyfrowanieTls);
}

TEST_F(ConnectionTest, FtpServerWithoutTheFolderNamesTheFolder) {
    TTestFtpServer server;
    auto form = Show();
    FillFtp(*form, server, "dane");
    form->FTPTestClick();
    // The model writes the folder back into Values with a trailing "/", so "dane" becomes "dane/".
    EXPECT_EQ(form->Values().EdFolderFTP, "dane/");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "UWAGA");
    EXPECT_EQ(boxes[0].Flags, 48);
    EXPECT_EQ(boxes[0].Text.rfind("Połączenie nie powiodło się:\n\n", 0), 0u) << boxes[0].Text;
    const std::string tail = "Nie znaleziono katalogu dane/ na serwerze ftp.\n";
    ASSERT_GE(boxes[0].Text.size(), tail.size());
    EXPECT_EQ(boxes[0].Text.substr(boxes[0].Text.size() - tail.size()), tail);
    EXPECT_NE(ReadFile(LogPath()).find("|SEVERE |Błędy podczas testu połączenia z serwerem ftp: "),
              std::string::npos);
}

TEST_F(ConnectionTest, FtpWithAWrongHostShowsTheModuleMessages) {
    auto form = Show();
    form->Values().EdHostFTP = "127.0.0.1";
    // Nothing is served on this port, and the timeout text is not a number; the failure box is
    // still expected.
    form->Values().EdPortFTP = std::to_string(FreeLocalPort());
    form->Values().EdTimeout = "abc";
    form->FTPTestClick();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].Text;
    const std::string head = "Połączenie nie powiodło się:\n\n";
    const std::string tail = "\nPołączenie nie udane.";
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The middle of the box text, between head and tail; both log checks below are built from it.
    const std::string messages = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(boxes[0].Title, "UWAGA");
    // The log drops the line breaks of a line.
    EXPECT_TRUE(LogHasLine("|SEVERE |UWAGA! " + messages));
    EXPECT_TRUE(LogHasLine("|SEVERE |Błędy podczas testu połączenia z serwerem ftp: " + messages +
                           "\nPołączenie nie udane."));
}

TEST_F(ConnectionTest, SftpKeyLoginRoundTripSucceeds) {
    TTestSshServer server;
    std::filesystem::create_directories(PathOf("Keys"));
    MakeSshKeyPair(KeyPath(), "fraza", TSshKeyFormat::OpenSsh);
    server.AuthorizeKey(KeyPath() + ".pub");
    auto form = Show();
    // Kind 1 is key login; the key pair and its authorisation are set up above, and the passphrase
    // follows.
    FillSsh(*form, server, 1);
    form->Values().EdHasloPriv = "fraza";
    form->FTPTestClick();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Test zakończony pomyślnie", "sFTP", 64}}));
    EXPECT_TRUE(LogHasLine("|INFO   |Test połączenia z serwerem sFtp: 127.0.0.1"));
}

TEST_F(ConnectionTest, SftpPasswordLoginRoundTripSucceeds) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    auto form = Show();
    // Kind 2 is password login, so no key file is needed.
    FillSsh(*form, server, 2);
    form->FTPTestClick();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Test zakończony pomyślnie", "sFTP", 64}}));
}

TEST_F(ConnectionTest, SftpKeyLoginWithoutTheKeyFileNamesIt) {
    TTestSshServer server;
    auto form = Show();
    FillSsh(*form, server, 1);
    // No key file exists, so the error box names KeyPath() in full.
    form->FTPTestClick();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Test zakończony błędem.\nNie znaleziono pliku "
                                              "klucza prywatnego: " +
                                                  KeyPath(),
                                              "sFTP", 48}}));
}

// The window shows the error in its own box (its view tests check that).
TEST_F(ConnectionTest, SftpFailureGoesOnToTheWindow) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    auto form = Show();
    FillSsh(*form, server, 2);
    form->Values().EdHasloFTP = "zle-haslo";
    // In the model the sFTP login failure is not turned into a box: FTPTestClick throws and boxes
    // stays empty.
    EXPECT_ANY_THROW(form->FTPTestClick());
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
