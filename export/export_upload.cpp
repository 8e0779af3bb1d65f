// The upload at the end of a pass: every file of the export directory with an
// upload name goes to the server, one connection per file, and is then deleted
// or given its final local name. A file that fails keeps its name and is tried
// again at the next upload.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "export/eksporter.h"
#include "export/export_steps.h"
#include "export/export_upload.h"
#include "export/uploader.h"
#include "log/event_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace {

// A send ended by a stop: nothing failed, the file waits for the next pass.
void LogStoppedSend(TExportStage& engine, const std::string& path) {
    engine.Log(INFO, "Przerwano wysyłanie pliku " + path +
                         ": usługa kończy pracę; plik zostaje do wysłania");
}

}  // namespace

TExportUpload::TExportUpload(const TExportStage& stage, const TFtpSettings& transfer_)
    : TExportStage(stage), transfer(transfer_) {}

int TExportUpload::ListExportFiles(std::vector<std::string>& files, const std::string& pattern) {
    files = ExportFilesIn(ExportDirectory(), pattern);
    return static_cast<int>(files.size());
}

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

void TExportUpload::SendAll(bool sendPendingOnly) {
    const TInstanceSettings settings = ReadInstanceSettings(*config);
    const int transferKind = settings.Server.TransferKind.Value;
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
        Log(SEVERE, "Nie wysłano plików (" + std::to_string(count) + "): " + *problem,
            {TEventKind::UploadFailed});
        return;
    }
    Log(INFO,
        "Wczytano " + std::to_string(count) + " plików do wysłania na ftp. Rozpoczynam wysyłanie");
    const std::string keyPassword = DecryptPassword(settings.Server.EncipheredKeyPassword,
                                                    kPasswordKeyText1, kPasswordKeyText2);
    const auto uploader =
        MakeUploader(transferKind, transfer, keyPassword, log, [this] { return StopRequested(); });
    for (const auto& path : files) {
        if (StopRequested()) {
            Log(INFO, "Przerwano wysyłanie plików: usługa kończy pracę");
            break;
        }
        switch (uploader->Send(path)) {
            case TSendResult::Sent:
                ++Tally().FilesSent;
                AfterSend(path, settings.DeleteAfterSend);
                break;
            case TSendResult::Stopped:
                LogStoppedSend(*this, path);
                break;
            case TSendResult::Failed:
                break;
        }
    }
}

void TExportUpload::AfterSend(const std::string& path, bool deleteAfterSend) {
    ExportStepReached(kStepSent);
    if (deleteAfterSend) {
        RemoveFile(path);
        Log(INFO, "Po udanej wysyłce usunięto plik: " + path);
    } else {
        RemoveTempSuffix(path);
    }
    ExportStepReached(kStepCleared);
}

std::string TExportUpload::RemoveTempSuffix(const std::string& path, bool* renamed) {
    const std::string target = KeptPathOf(path);
    const bool moved = MoveFileNoReplace(path, target);
    if (moved) {
        Log(FINEST, "Zmieniono nazwę pliku: " + path + " na: " + target);
    } else {
        Log(SEVERE, "Nie udało się zmienić nazwy pliku: " + path + " na: " + target + " (" +
                        std::strerror(errno) + ")");
    }
    if (renamed != nullptr) {
        *renamed = moved;
    }
    return target;
}
