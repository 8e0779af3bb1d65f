// The connection test of the setup window: the server settings as they stand
// in the window, tried without saving them.

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "platform/text_tools.h"
#include "setup/setup_form.h"
#include "transfer/connection_test.h"

namespace {

// toStdString gives UTF-8.
std::string S(const QString& text) {
    return text.toStdString();
}

}  // namespace

void TMySetupForm::FTPTestClick() {
    // The folder field gains a trailing '/' before it is read, so the test and the field agree.
    if (!EdFolderFTP->text().endsWith(QLatin1Char('/'))) {
        EdFolderFTP->setText(EdFolderFTP->text() + QLatin1Char('/'));
    }
    // The password SFTP button wins, then key SFTP; otherwise FTP.
    const TTransferKind kind = RBsFTPHaslo->isChecked() ? TTransferKind::SftpPassword
                               : RBsFTP->isChecked()    ? TTransferKind::SftpKey
                                                        : TTransferKind::Ftp;
    const TFtpSettings settings = ConnectionTestSettings(
        kind, S(EdHostFTP->text()), S(EdUserFTP->text()), S(EdHasloFTP->text()),
        S(EdPortFTP->text()), CbTrybPasywny->isChecked(), CbSzyfrowanieTls->isChecked(),
        S(EdFolderFTP->text()), S(EdTimeout->text()));
    const TConnectionTestOutcome outcome =
        TestServerConnection(kind, settings, S(EdHasloPriv->text()), log_.get());
    // FlushLog runs before the outcome box is shown.
    FlushLog();
    MsgBox(outcome.Text, outcome.Title, outcome.Flags);
}
