// The connection test against real FTP and SSH servers on 127.0.0.1.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "form_fixture.h"
#include "support/ftp_server.h"
#include "support/servers/child_process.h"
#include "support/ssh_server.h"

namespace {

// Fixture that drives the real Qt setup window against local FTP and SSH test servers. Its helpers
// fill the connection fields the same way before each FTPTest click, so that each test differs
// only in the one field it changes.
class ConnectionTest : public SetupFormTest {
protected:
    // Selects FTP through RBFTP and copies host, port, user and password from the running server
    // into the window. The folder comes from the caller so a test can name one the server lacks,
    // and the timeout is fixed at 5000.
    void FillFtp(TMySetupForm& form, const TTestFtpServer& server, const std::string& folder) {
        form.RBFTP->setChecked(true);
        form.EdHostFTP->setText(QString::fromStdString(server.Host()));
        form.EdPortFTP->setText(QString::number(server.Port()));
        form.EdUserFTP->setText(QString::fromStdString(server.User()));
        form.EdHasloFTP->setText(QString::fromStdString(server.Password()));
        form.EdFolderFTP->setText(QString::fromStdString(folder));
        form.EdTimeout->setText(QStringLiteral("5000"));
    }
    // Works like FillFtp, but the caller passes the radio button to tick: RBsFTP for key login or
    // RBsFTPHaslo for password login. The folder is always "./".
    void FillSsh(TMySetupForm& form, const TTestSshServer& server, QRadioButton* kind) {
        kind->setChecked(true);
        form.EdHostFTP->setText(QString::fromStdString(server.Host()));
        form.EdPortFTP->setText(QString::number(server.Port()));
        form.EdUserFTP->setText(QString::fromStdString(server.User()));
        form.EdHasloFTP->setText(QString::fromStdString(server.Password()));
        form.EdFolderFTP->setText(QStringLiteral("./"));
        form.EdTimeout->setText(QStringLiteral("5000"));
    }
    // Appending "\r\n" makes the expected text run to the end of a log line, so a prefix of some
    // longer line does not count as a match.
    bool LogHas(const std::string& line) const {
        return ReadFile(LogPath()).find(line + "\r\n") != std::string::npos;
    }
    // Path where the key tests put the private key; SftpKeyLoginWithoutTheKeyFileNamesIt expects
    // this exact path inside its error box.
    std::string KeyPath() const { return PathOf("Keys/Private.ssl"); }
};

TEST_F(ConnectionTest, FtpServerWithItsFolderIsReported) {
    TTestFtpServer server;
    auto form = Show();
    FillFtp(*form, server, "./");
    form->FTPTest->click();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Połączenie powiodło się", "Test połączenia", 64}}));
    EXPECT_TRUE(LogHas("|INFO   |Test połączenia z serwerem ftp: 127.0.0.1"));
    EXPECT_TRUE(LogHas("|INFO   |Test połączenia zakończony pomyślnie."));
    // The test must read the window's fields without writing the configuration, so ConfigPath must
    // still be absent afterwards.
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
    // The server presents a certificate signed by a throwaway authority. The authority's
    // certificate is copied to Keys/FtpCA.pem before Show, so it is in place by the time the
    // window tests the connection.
    std::filesystem::copy_file(tls.AuthorityCertificate, PathOf("Keys/FtpCA.pem"));
    auto form = Show();
    FillFtp(*form, server, "./");

    form->CbSzyfrowanieTls->setChecked(true);
    form->FTPTest->click();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Połączenie powiodło się", "Test połączenia", 64}}));

    // Without it the server, which requires TLS, refuses the login.
    boxes.clear();
    form->CbSzyfrowanieTls->setChecked(false);
    form->FTPTest->click();
    // Only the count and title are pinned here; the refusal text is left unchecked.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "UWAGA");
    // The setting belongs to FTP only.
    form->RBsFTP->click();
    // Clicking RBsFTP disables the TLS box, so the TLS setting cannot be changed for sFTP.
    EXPECT_FALSE(form->CbSzyfrowanieTls->isEnabled());
}

TEST_F(ConnectionTest, FtpServerWithoutTheFolderNamesTheFolder) {
    TTestFtpServer server;
    auto form = Show();
    FillFtp(*form, server, "dane");
    form->FTPTest->click();
    // The connection test writes the folder back with a trailing "/", so "dane" becomes "dane/",
    // and the error text at the end of the box names "dane/".
    EXPECT_EQ(form->EdFolderFTP->text().toStdString(), "dane/");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "UWAGA");
    EXPECT_EQ(boxes[0].Flags, 48);
    // rfind(prefix, 0) only tries position 0, so comparing its result with 0 is a starts-with
    // test.
    EXPECT_EQ(boxes[0].Text.rfind("Połączenie nie powiodło się:\n\n", 0), 0u) << boxes[0].Text;
    const std::string tail = "Nie znaleziono katalogu dane/ na serwerze ftp.\n";
    ASSERT_GE(boxes[0].Text.size(), tail.size());
    // Ends-with check: for a 60-byte text and a 48-byte tail, substr(12) must equal the tail. The
    // ASSERT_GE above keeps size() - tail.size() from wrapping around.
    EXPECT_EQ(boxes[0].Text.substr(boxes[0].Text.size() - tail.size()), tail);
    EXPECT_NE(ReadFile(LogPath()).find("|SEVERE |Błędy podczas testu połączenia z serwerem ftp: "),
              std::string::npos);
}

TEST_F(ConnectionTest, FtpWithAWrongHostShowsTheModuleMessages) {
    auto form = Show();
    form->EdHostFTP->setText(QStringLiteral("127.0.0.1"));
    // Nothing is served on this port, and the timeout text is not a number; the test still expects
    // the single failure box shaped as head, messages, tail.
    form->EdPortFTP->setText(QString::number(FreeLocalPort()));
    form->EdTimeout->setText(QStringLiteral("abc"));
    form->FTPTest->click();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].Text;
    const std::string head = "Połączenie nie powiodło się:\n\n";
    const std::string tail = "\nPołączenie nie udane.";
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // messages is the text between head and tail: for head + "A\nB" + tail it is "A\nB". The two
    // log checks below reuse it.
    const std::string messages = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(boxes[0].Title, "UWAGA");
    // The log drops the line breaks of a line.
    EXPECT_TRUE(LogHas("|SEVERE |UWAGA! " + messages));
    EXPECT_TRUE(LogHas("|SEVERE |Błędy podczas testu połączenia z serwerem ftp: " + messages +
                       "\nPołączenie nie udane."));
}

TEST_F(ConnectionTest, SftpKeyLoginRoundTripSucceeds) {
    TTestSshServer server;
    std::filesystem::create_directories(PathOf("Keys"));
    MakeSshKeyPair(KeyPath(), "fraza", TSshKeyFormat::OpenSsh);
    // The key pair is written with passphrase "fraza" and its public half is authorised on the
    // server. The same passphrase must be typed into EdHasloPriv before the click.
    server.AuthorizeKey(KeyPath() + ".pub");
    auto form = Show();
    FillSsh(*form, server, form->RBsFTP);
    form->EdHasloPriv->setText(QStringLiteral("fraza"));
    form->FTPTest->click();
    // sFTP reports success with its own text and title, unlike the FTP success box titled "Test
    // połączenia".
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Test zakończony pomyślnie", "sFTP", 64}}));
    EXPECT_TRUE(LogHas("|INFO   |Test połączenia z serwerem sFtp: 127.0.0.1"));
}

TEST_F(ConnectionTest, SftpPasswordLoginRoundTripSucceeds) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    auto form = Show();
    FillSsh(*form, server, form->RBsFTPHaslo);
    form->FTPTest->click();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Test zakończony pomyślnie", "sFTP", 64}}));
}

TEST_F(ConnectionTest, SftpKeyLoginWithoutTheKeyFileNamesIt) {
    TTestSshServer server;
    auto form = Show();
    FillSsh(*form, server, form->RBsFTP);
    form->FTPTest->click();
    // No key file was created, so the box names the missing private key by the full KeyPath().
    EXPECT_EQ(boxes, (std::vector<TShownBox>{{"Test zakończony błędem.\nNie znaleziono pliku "
                                              "klucza prywatnego: " +
                                                  KeyPath(),
                                              "sFTP", 48}}));
}

TEST_F(ConnectionTest, SftpFailureReachesTheWindowAsAnErrorBox) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    auto form = Show();
    FillSsh(*form, server, form->RBsFTPHaslo);
    // With a wrong password the failure arrives in a box titled with the window's own name and
    // flag 16, and the window stays visible afterwards.
    form->EdHasloFTP->setText(QStringLiteral("zle-haslo"));
    form->FTPTest->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Brovik Service Setup");
    EXPECT_EQ(boxes[0].Flags, 16);
    EXPECT_FALSE(boxes[0].Text.empty());
    EXPECT_TRUE(form->isVisible());
}

}  // namespace
