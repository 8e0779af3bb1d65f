/*
 * Turns a server's settings, given as texts from the window or configuration file or as a stored
 * server, into TFtpSettings, and runs a one-off connection test with them. ConnectionTestSettings
 * fills in defaults for unreadable texts. TestServerConnection then goes through FtpTestConnection
 * for FTP or through TDmSFtp for either SFTP login. It folds the status, messages and errors into
 * a TConnectionTestOutcome for a message box. UploadSettings builds the export's settings from the
 * stored numeric values instead.
 */
#include "transfer/connection_test.h"

#include "platform/text_tools.h"
#include "transfer/ftp.h"
#include "transfer/sftp.h"

namespace {

// Any text that ParseWholeNumber rejects gives the fallback, so "abc" as a port becomes 0 and an
// empty time-out becomes 30000.
int WholeNumberOr(const std::string& text, int fallback) {
    int value = 0;
    return ParseWholeNumber(text, value) ? value : fallback;
}

}  // namespace

TTransferKind TransferKindOf(int czySFtp) {
    switch (czySFtp) {
        case 1:
            return TTransferKind::SftpKey;
        case 2:
            return TTransferKind::SftpPassword;
        default:
            return TTransferKind::Ftp;
    }
}

TFtpSettings ConnectionTestSettings(TTransferKind kind, const std::string& host,
                                    const std::string& user, const std::string& password,
                                    const std::string& portText, bool passive, bool tlsRequired,
                                    const std::string& folder, const std::string& timeoutText) {
    const bool ssh = kind != TTransferKind::Ftp;
    TFtpSettings settings;
    settings.Host = host;
    settings.User = user;
    settings.Password = password;
    // An unreadable port reaches TransferPort as 0, together with the flag that tells it whether
    // the kind is SSH.
    settings.Port = TransferPort(WholeNumberOr(portText, 0), ssh);
    settings.Passive = passive;
    // Both SFTP kinds drop the TLS flag whatever was ticked.
    settings.TlsRequired = !ssh && tlsRequired;
    // Example: "out" becomes "out/", "out/" stays as it is, and an empty folder becomes "/".
    settings.Folder = folder.ends_with('/') ? folder : folder + '/';
    settings.Timeout = WholeNumberOr(timeoutText, 30000);
    return settings;
}

TFtpSettings ConnectionTestSettings(const TStoredServer& server, const std::string& password) {
    return ConnectionTestSettings(TransferKindOf(server.TransferKind.Value), server.Host,
                                  server.User, password, server.Port.Text, server.Passive,
                                  server.TlsRequired, server.Folder, server.Timeout.Text);
}

TFtpSettings UploadSettings(const TStoredServer& server, const std::string& password) {
    TFtpSettings settings;
    settings.Host = server.Host;
    settings.User = server.User;
    settings.Password = password;
    // Unlike the test settings, the stored numbers are used as they are: the folder gets no added
    // '/', and TLS is kept as stored for any kind.
    settings.Port = TransferPort(server.Port.Value, server.TransferKind.Value >= 1);
    settings.Passive = server.Passive;
    settings.Folder = server.Folder;
    settings.Timeout = server.Timeout.Value;
    settings.TlsRequired = server.TlsRequired;
    return settings;
}

TConnectionTestOutcome TestServerConnection(TTransferKind kind, const TFtpSettings& settings,
                                            const std::string& keyPassword, TLogSink* log) {
    if (kind == TTransferKind::Ftp) {
        WriteTo(log, INFO, "Test połączenia z serwerem ftp: " + settings.Host);
        int status = FtpStatusFailed;
        std::string messages;
        std::string report;
        FtpTestConnection(settings, status, messages);
        // The module's own reports lead the report, and the line chosen by the status follows
        // them.
        if (!messages.empty()) {
            WriteTo(log, SEVERE, "UWAGA! " + messages);
            report += messages + "\n";
        }
        if (status == FtpStatusOk) {
            WriteTo(log, INFO, "Test połączenia zakończony pomyślnie.");
            return {true, "Połączenie powiodło się", "Test połączenia", kMsgBoxInformation};
        }
        // -100 means the login worked but the folder was not entered; every other failing status
        // gets the general line.
        if (status == FtpStatusNoFolder) {
            report += "Nie znaleziono katalogu " + settings.Folder + " na serwerze ftp.\n";
        } else {
            report += "Połączenie nie udane.";
        }
        WriteTo(log, SEVERE, "Błędy podczas testu połączenia z serwerem ftp: " + report);
        return {false, "Połączenie nie powiodło się:\n\n" + report, "UWAGA", kMsgBoxWarning};
    }

    WriteTo(log, INFO, "Test połączenia z serwerem sFtp: " + settings.Host);
    TDmSFtp sftp;
    sftp.SetLog(log);
    // Each connect call answers with error text, empty on success; exceptions from TDmSFtp are not
    // caught here.
    const std::string error = kind == TTransferKind::SftpPassword
                                  ? sftp.ConnectPassword(settings, true)
                                  : sftp.ConnectKey(settings, keyPassword);
    if (!error.empty()) {
        return {false, "Test zakończony błędem.\n" + error, "sFTP", kMsgBoxWarning};
    }
    // A connection alone is not enough: the outcome depends on TestRoundTrip, and its failure adds
    // no text of its own.
    if (sftp.TestRoundTrip()) {
        return {true, "Test zakończony pomyślnie", "sFTP", kMsgBoxInformation};
    }
    return {false, "Test zakończony błędem.\n", "sFTP", kMsgBoxWarning};
}
