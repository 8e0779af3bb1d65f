#pragma once
// Sending one export file to the server, by FTP or by SFTP behind one interface.

#include <functional>
#include <memory>
#include <string>

#include "platform/log_sink.h"
#include "transfer/ftp_settings.h"

// How the send of one file ended.
enum class TSendResult {
    // On the server under its kept name (sent now, or found sent before).
    Sent,
    // Ended by a stop: nothing failed, the file waits for the next pass.
    Stopped,
    // Not sent; what went wrong is logged already.
    Failed,
};

// Sends files, one connection per file.
class TUploader {
public:
    virtual ~TUploader() = default;
    // Sends the file at `path` (under its upload name) and gives it its kept name on the
    // server; logs each step and every failure.
    virtual TSendResult Send(const std::string& path) = 0;
};

// Whether the pass should end the send in progress.
using TUploadStopQuery = std::function<bool()>;

// The uploader for the "CzySFtp" value `transferKind`: below 1 FTP, 1 SFTP by key
// (imported with `keyPassword`), above 1 SFTP by password.
std::unique_ptr<TUploader> MakeUploader(int transferKind, const TFtpSettings& settings,
                                        const std::string& keyPassword, TLogSink* log,
                                        TUploadStopQuery stop);
