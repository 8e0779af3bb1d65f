// The FTP and SFTP uploaders: each logs its own steps and failures and answers with
// one result.

#include "export/uploader.h"

#include <exception>
#include <utility>

#include "export/period_file_set.h"
#include "platform/exceptions.h"
#include "transfer/ftp.h"
#include "transfer/sent_before.h"
#include "transfer/sftp.h"

namespace {

// Keeps what follows the last '/': "out/a.csv" gives "a.csv", a path with no '/' comes back whole,
// and one ending in '/' gives an empty name. A backslash is not treated as a separator.
std::string FileNamePart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The base of both: the settings, the log and the stop.
class TUploaderBase : public TUploader {
protected:
    // Settings are held by value, so TSftpUploader can append a '/' to its own copy of Folder. An
    // empty stop query is allowed and means the send is never stopped, as Stopped checks for it
    // first.
    TUploaderBase(const TFtpSettings& settings, TLogSink* log, TUploadStopQuery stop)
        : settings(settings), log(log), stop(std::move(stop)) {}

    void Log(int level, const std::string& text, const TLogEvent& event = {}) const {
        WriteTo(log, level, text, event);
    }
    bool Stopped() const { return stop && stop(); }

    TFtpSettings settings;
    TLogSink* log;
    TUploadStopQuery stop;
};

class TFtpUploader final : public TUploaderBase {
public:
    TFtpUploader(const TFtpSettings& settings, TLogSink* log, TUploadStopQuery stop)
        : TUploaderBase(settings, log, std::move(stop)) {}

    // Status starts as failed, so a status FtpSendFile leaves untouched ends in Failed. Transfer
    // messages are logged as SEVERE whatever the status, even on success. A stop returns without a
    // line of its own, and an unknown status returns Failed without one either.
    TSendResult Send(const std::string& path) override {
        Log(INFO, "Wysyłam plik: " + path + " na FTP...");
        int status = FtpStatusFailed;
        std::string messages;
        FtpSendFile(settings, path, status, messages, [this] { return Stopped(); });
        if (!messages.empty()) {
            Log(SEVERE, "UWAGA! " + messages);
        }
        switch (status) {
            case FtpStatusStopped:
                return TSendResult::Stopped;
            case FtpStatusOk:
                Log(INFO, "Wysłano: " + path);
                return TSendResult::Sent;
            case FtpStatusNoFolder:
                Log(SEVERE, "UWAGA! Nie znaleziono katalogu na serwerze ftp.",
                    {TEventKind::UploadFailed});
                break;
            case FtpStatusFailed:
                Log(SEVERE, "UWAGA! Błąd podczas wysyłania pliku.", {TEventKind::UploadFailed});
                break;
            default:
                break;
        }
        return TSendResult::Failed;
    }
};

class TSftpUploader final : public TUploaderBase {
public:
    // After construction the folder always ends in '/': "out" becomes "out/", and an empty folder
    // becomes "/".
    TSftpUploader(const TFtpSettings& settings, bool byKey, std::string keyPassword, TLogSink* log,
                  TUploadStopQuery stop)
        : TUploaderBase(settings, log, std::move(stop)),
          byKey(byKey),
          keyPassword(std::move(keyPassword)) {
        // Remote paths are the folder and the file's name.
        if (this->settings.Folder.empty() || this->settings.Folder.back() != '/') {
            this->settings.Folder += '/';
        }
    }

    // Every outcome becomes a result here. A stop gives Stopped without a line, and a changed host
    // key is logged with its own event kind. Anything else thrown, even what is not a
    // std::exception, is logged as a failed upload. The two specific catches stay ahead of
    // std::exception so that, should those types derive from it, they still get their own
    // handling.
    TSendResult Send(const std::string& path) override {
        const std::string prefix = "Błąd podczas wysyłki pliku: " + path + " na sFTP ";
        try {
            return SendOrThrow(path, prefix);
        } catch (const ETransferStopped&) {
            return TSendResult::Stopped;
        } catch (const EHostKeyChanged& error) {
            Log(SEVERE, ExceptionLine(prefix, ExceptionText(&error)), {TEventKind::HostKeyChanged});
        } catch (const std::exception& error) {
            LogException(&error, prefix);
        } catch (...) {
            LogException(nullptr, prefix);
        }
        return TSendResult::Failed;
    }

private:
    // A new TDmSFtp per call gives each file its own connection. The file is written under
    // remotePath and renamed to its kept name only after Upload returns, so a throw from Upload
    // leaves no file under the kept name.
    TSendResult SendOrThrow(const std::string& path, const std::string& prefix) {
        TDmSFtp sftp;
        sftp.SetLog(log);
        sftp.SetStopQuery([this] { return Stopped(); });
        Log(INFO, "Wysyłam plik: " + path + " na sFTP...");
        // With Folder "out/" and path "/data/a.csv", remotePath is "out/a.csv", and finalPath is
        // KeptPathOf of that.
        const std::string remotePath = settings.Folder + FileNamePart(path);
        const std::string finalPath = KeptPathOf(remotePath);
        if (byKey) {
            // A non-empty answer names what the key login lacks; the send then ends as Failed
            // without an exception.
            const std::string missingKey = sftp.ConnectKey(settings, keyPassword);
            if (!missingKey.empty()) {
                Log(SEVERE, ExceptionLine(prefix, missingKey), {TEventKind::UploadFailed});
                return TSendResult::Failed;
            }
        } else {
            sftp.ConnectPassword(settings, true);
        }
        // Sent before, by a pass that ended before the local rename: the same as FTP.
        if (sftp.AlreadySent(path, finalPath)) {
            Log(SEVERE, "UWAGA! " + AlreadyOnServerNote(FileNamePart(finalPath)));
            return TSendResult::Sent;
        }
        sftp.Upload(path, remotePath, true);
        sftp.Rename(remotePath, finalPath);
        Log(INFO, "Wysłano plik: " + path + " na sFTP");
        return TSendResult::Sent;
    }

    void LogException(const std::exception* error, const std::string& prefix) const {
        Log(SEVERE, ExceptionLine(prefix, ExceptionText(error)), {TEventKind::UploadFailed});
    }

    bool byKey;
    std::string keyPassword;
};

}  // namespace

// keyPassword reaches only the SFTP uploader, and only the key login (transferKind 1) reads it.
std::unique_ptr<TUploader> MakeUploader(int transferKind, const TFtpSettings& settings,
                                        const std::string& keyPassword, TLogSink* log,
                                        TUploadStopQuery stop) {
    if (transferKind < 1) {
        return std::make_unique<TFtpUploader>(settings, log, std::move(stop));
    }
    return std::make_unique<TSftpUploader>(settings, transferKind == 1, keyPassword, log,
                                           std::move(stop));
}
