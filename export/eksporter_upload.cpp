// The upload at the end of a pass: every file of the export directory with an
// upload name goes to the server, one connection per file, and is then deleted
// or given its final local name. A file that fails keeps its name and is tried
// again at the next upload.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "export/eksporter.h"
#include "export/export_steps.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "transfer/ftp.h"
#include "transfer/sent_before.h"
#include "transfer/sftp.h"

namespace {

// The text after the last slash, or the whole path when there is none.
std::string FileNamePart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A send ended by a stop: nothing failed, the file waits for the next pass.
void LogStoppedSend(TEksporter& engine, const std::string& path) {
    engine.Log(INFO, "Przerwano wysyłanie pliku " + path +
                         ": usługa kończy pracę; plik zostaje do wysłania");
}

}  // namespace

// Replaces files with the upload candidates of the export directory and returns their number;
// listing errors propagate as exceptions.
int TEksporter::ListExportFiles(std::vector<std::string>& files, const std::string& pattern) {
    files = ExportFilesIn(ExportDirectory(), pattern);
    return static_cast<int>(files.size());
}

// Lists the regular, non-hidden files of directory whose names match *.pattern, as full paths in
// name order. Because paths are joined directly, directory must be empty or end with a slash, as
// ExportDirectory returns it.
std::vector<std::string> ExportFilesIn(const std::string& directory, const std::string& pattern) {
    const std::string mask = "*." + pattern;
    std::vector<std::string> entries;
    if (!ListFolder(directory, entries)) {
        throw EMException(errno, "Nie można odczytać katalogu eksportowego",
                          directory + ": " + std::strerror(errno));
    }
    std::vector<std::string> names;
    for (const std::string& name : entries) {
        // Normal files only: no hidden files, no folders, links or devices.
        if (name.empty() || name[0] == '.' || !MatchesFileMask(mask, name)) {
            continue;
        }
        if (IsRegularFile(directory + name)) {
            names.push_back(name);
        }
    }
    // Name order sends older stamps first.
    std::sort(names.begin(), names.end());
    std::vector<std::string> files;
    for (const auto& name : names) {
        files.push_back(directory + name);
    }
    return files;
}

// Sends every upload file of the export directory. A listing error is logged and treated as no
// files; sendPendingOnly only hides the no-files message. A CzySFtp value below 1 selects FTP, 1
// selects SFTP with a key, and higher values select SFTP with a password.
void TEksporter::UploadFiles(bool sendPendingOnly) {
    const int transferKind = config->GetInt("CzySFtp");
    std::vector<std::string> files;
    int count = 0;
    try {
        count = ListExportFiles(files, kUploadPattern);
    } catch (const std::exception& error) {
        LogException(&error, "Problem podczas wczytywania listy plików z katalogu eksportowego.");
        count = 0;
    } catch (...) {
        LogException(nullptr,
                     "Nieznany problem podczas wczytywania listy plików z katalogu eksportowego.");
        count = 0;
    }
    if (count == 0) {
        if (!sendPendingOnly) {
            Log(FINE, "Nie ma plików do wysyłki");
        }
        return;
    }
    // No login goes out with an empty password in place of one that cannot be read.
    if (const auto problem = StoredPasswordProblem(*config, TransferPasswordKey(transferKind))) {
        Log(SEVERE, "Nie wysłano plików (" + std::to_string(count) + "): " + *problem);
        return;
    }
    Log(INFO,
        "Wczytano " + std::to_string(count) + " plików do wysłania na ftp. Rozpoczynam wysyłanie");
    // Decrypted once and shared by every SFTP key login of this pass.
    const std::string keyPassword =
        DecryptPassword(config->GetStr("sFtpHaslo"), kPasswordKeyText1, kPasswordKeyText2);
    for (const auto& path : files) {
        // A stop is checked before each file; a file already being sent is stopped through the
        // callbacks handed to the transfer.
        if (StopRequested()) {
            Log(INFO, "Przerwano wysyłanie plików: usługa kończy pracę");
            break;
        }
        if (transferKind < 1) {
            UploadByFtp(path);
        } else {
            UploadBySftp(path, transferKind == 1, keyPassword);
        }
    }
}

// Only FtpStatusOk runs AfterSend; every other status leaves the file in place for the next
// upload. Messages from the transfer are logged whatever the status.
void TEksporter::UploadByFtp(const std::string& path) {
    Log(INFO, "Wysyłam plik: " + path + " na FTP...");
    int status = FtpStatusFailed;
    std::string messages;
    FtpSendFile(transfer, path, status, messages, [this] { return StopRequested(); });
    if (!messages.empty()) {
        Log(SEVERE, "UWAGA! " + messages);
    }
    switch (status) {
        case FtpStatusStopped:
            LogStoppedSend(*this, path);
            break;
        case FtpStatusOk:
            Log(INFO, "Wysłano: " + path);
            AfterSend(path);
            break;
        case FtpStatusNoFolder:
            Log(SEVERE, "UWAGA! Nie znaleziono katalogu na serwerze ftp.");
            break;
        case FtpStatusFailed:
            Log(SEVERE, "UWAGA! Błąd podczas wysyłania pliku.");
            break;
        default:
            break;
    }
}

// Connects once per file, by key or by password, uploads under the plain name, and renames on the
// server to the KeptPathOf name only after the upload. A missing key or any exception leaves the
// local file for the next upload.
void TEksporter::UploadBySftp(const std::string& path, bool byKey, const std::string& keyPassword) {
    const std::string prefix = "Błąd podczas wysyłki pliku: " + path + " na sFTP ";
    try {
        TDmSFtp sftp;
        sftp.SetLog(log);
        sftp.SetStopQuery([this] { return StopRequested(); });
        Log(INFO, "Wysyłam plik: " + path + " na sFTP...");
        // transfer.Folder is changed in place, so the slash is added once and kept for later
        // files.
        if (transfer.Folder.empty() || transfer.Folder.back() != '/') {
            transfer.Folder += '/';
        }
        const std::string remotePath = transfer.Folder + FileNamePart(path);
        const std::string finalPath = KeptPathOf(remotePath);
        if (byKey) {
            const std::string missingKey = sftp.ConnectKey(transfer, keyPassword);
            if (!missingKey.empty()) {
                Log(SEVERE, ExceptionLine(prefix, missingKey));
                return;
            }
        } else {
            sftp.ConnectPassword(transfer, true);
        }
        // Sent before, by a pass that ended before the local rename: the same as FTP.
        if (sftp.AlreadySent(path, finalPath)) {
            Log(SEVERE, "UWAGA! " + AlreadyOnServerNote(FileNamePart(finalPath)));
            AfterSend(path);
            return;
        }
        sftp.Upload(path, remotePath, true);
        sftp.Rename(remotePath, finalPath);
        Log(INFO, "Wysłano plik: " + path + " na sFTP");
        AfterSend(path);
    } catch (const ETransferStopped&) {
        LogStoppedSend(*this, path);
    } catch (const std::exception& error) {
        LogException(&error, prefix);
    } catch (...) {
        LogException(nullptr, prefix);
    }
}

// Records the sent step, then either deletes the file when UsunPlikiPoEksporcie is on or drops its
// _tmp ending, so stamp.csv_tmp becomes stamp.csv. It then records the cleared step.
void TEksporter::AfterSend(const std::string& path) {
    ExportStepReached(kStepSent);
    if (IsFlagOn(*config, "UsunPlikiPoEksporcie")) {
        RemoveFile(path);
        Log(INFO, "Po udanej wysyłce usunięto plik: " + path);
    } else {
        RemoveTempSuffix(path);
    }
    ExportStepReached(kStepCleared);
}
