#pragma once
// Logging in to an SSH server by key or password and transferring files over
// SFTP. Failures of the SSH and SFTP layer are thrown as EMException.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/log_sink.h"
#include "transfer/ftp_settings.h"
#include "transfer/key_directory.h"
#include "transfer/sftp_pipeline.h"

struct TSshSession;
struct ssh_key_struct;

// Thrown when a server offers another key than the one stored for it: the connection is
// refused until an operator removes the stored key.
class EHostKeyChanged : public EMException {
public:
    using EMException::EMException;
};

class TDmSFtp {
public:
    TDmSFtp();
    ~TDmSFtp();
    TDmSFtp(const TDmSFtp&) = delete;
    TDmSFtp& operator=(const TDmSFtp&) = delete;

    // Where warnings go (a refused change of a file's mode, the old server key
    // file); none: nowhere.
    void SetLog(TLogSink* log) noexcept { log_ = log; }

    // Asked while an upload runs: when it answers true the upload ends at once with
    // ETransferStopped, the file stays under the name it was sent to, and the connection
    // is closed.
    void SetStopQuery(TTransferStopQuery stop) { stop_ = std::move(stop); }

    // Logs in with Keys/Private.ssl in the instance home, imported with keyPassword.
    // Returns "Nie znaleziono pliku klucza prywatnego: " + path when the file is
    // missing (nothing is connected), else an empty text; other failures throw.
    std::string ConnectKey(const TFtpSettings& settings, const std::string& keyPassword);

    // Logs in with the settings' user and password; returns an empty text or throws.
    // setAttributes gives uploaded files the mode 0644.
    std::string ConnectPassword(const TFtpSettings& settings, bool setAttributes);

    // Writes the local file to the remote path; true, or throws.
    bool Upload(const std::string& localPath, const std::string& remotePath, bool overwrite);

    // Whether the final name of the local file is on the server already: a file sent
    // before (the names are unique), not to be sent again nor replaced. A file there that
    // is empty while the local one is not throws instead, as does a failed question.
    bool AlreadySent(const std::string& localPath, const std::string& finalPath);

    // Renames a remote file, replacing a file of the new name; true, or throws.
    bool Rename(const std::string& oldPath, const std::string& newPath);

    // Writes test.txt in the instance home anew (whatever had the name is removed),
    // sends it to the folder under a temporary name, renames it, downloads it back and
    // removes it on the server and here; true when it came back whole.
    bool TestRoundTrip();

private:
    void Login(const TFtpSettings& settings, bool byKey);
    void CheckHostKey(TSshSession& session);
    void DropCarriageReturns(const std::string& knownHosts);
    void RetireOldHostKey(ssh_key_struct* serverKey);
    void CheckUploadedSize(const std::string& remotePath);
    // The bytes received, into a new file at the local path.
    std::int64_t Download(const std::string& remotePath, const std::string& localPath);
    TSshSession& Session();

    TFtpSettings settings_;
    TLogSink* log_ = nullptr;
    TTransferStopQuery stop_;
    std::unique_ptr<TSshSession> ssh_;
    std::string privateKeyPath_;
    std::string keyPassword_;
    bool setAttributes_ = false;
    std::map<std::string, std::int64_t> uploadedSizes_;
};
