// The connection test of the setup window: the server settings as they stand
// in the window, tried without saving them.

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "config/srv_config.h"
#include "platform/text_tools.h"
#include "setup/setup_form.h"
#include "transfer/ftp.h"
#include "transfer/sftp.h"

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

}  // namespace

void TMySetupForm::FTPTestClick() {
    if (!EdFolderFTP->text().endsWith(QLatin1Char('/'))) {
        EdFolderFTP->setText(EdFolderFTP->text() + QLatin1Char('/'));
    }
    const bool ssh = RBsFTP->isChecked() || RBsFTPHaslo->isChecked();
    TFtpSettings settings;
    settings.Host = S(EdHostFTP->text());
    settings.User = S(EdUserFTP->text());
    settings.Password = S(EdHasloFTP->text());
    int port = 0;
    settings.Port = TransferPort(ParseWholeNumber(S(EdPortFTP->text()), port) ? port : 0, ssh);
    settings.Passive = CbTrybPasywny->isChecked();
    settings.TlsRequired = !ssh && CbSzyfrowanieTls->isChecked();
    settings.Folder = S(EdFolderFTP->text());
    if (!ParseWholeNumber(S(EdTimeout->text()), settings.Timeout)) {
        settings.Timeout = 30000;
    }

    if (!ssh) {
        WriteLog(INFO, "Test połączenia z serwerem ftp: " + settings.Host);
        int status = FtpStatusFailed;
        std::string messages;
        std::string report;
        FtpTestConnection(settings, status, messages);
        if (!messages.empty()) {
            WriteLog(SEVERE, "UWAGA! " + messages);
            report += messages + "\n";
        }
        if (status == FtpStatusOk) {
            MsgBox("Połączenie powiodło się", "Test połączenia", kMsgBoxInformation);
            WriteLog(INFO, "Test połączenia zakończony pomyślnie.");
            return;
        }
        if (status == FtpStatusNoFolder) {
            report += "Nie znaleziono katalogu " + settings.Folder + " na serwerze ftp.\n";
        } else {
            report += "Połączenie nie udane.";
        }
        WriteLog(SEVERE, "Błędy podczas testu połączenia z serwerem ftp: " + report);
        MsgBox("Połączenie nie powiodło się:\n\n" + report, "UWAGA", kMsgBoxWarning);
        return;
    }

    WriteLog(INFO, "Test połączenia z serwerem sFtp: " + settings.Host);
    TDmSFtp sftp;
    sftp.SetLog(Log());
    const std::string error = RBsFTPHaslo->isChecked()
                                  ? sftp.ConnectPassword(settings, true)
                                  : sftp.ConnectKey(settings, S(EdHasloPriv->text()));
    if (!error.empty()) {
        MsgBox("Test zakończony błędem.\n" + error, "sFTP", kMsgBoxWarning);
    } else if (sftp.TestRoundTrip()) {
        MsgBox("Test zakończony pomyślnie", "sFTP", kMsgBoxInformation);
    } else {
        MsgBox("Test zakończony błędem.\n", "sFTP", kMsgBoxWarning);
    }
}
