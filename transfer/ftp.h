#pragma once
// Sending one file to an FTP server under a temporary name, and testing that a
// server and its folder can be reached. One connection per call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "transfer/ftp_settings.h"
#include "transfer/transfer_stop.h"

// Status values written by the FTP module.
inline constexpr int FtpStatusOk = 0;
inline constexpr int FtpStatusFailed = -1;
inline constexpr int FtpStatusNoFolder = -100;
// Ended by the stop query during the transfer: nothing failed, the file is not sent.
inline constexpr int FtpStatusStopped = -2;

// Sends the file at localPath into the settings' folder. Never throws.
// status ends as 0 (on the server under its final name), -100 (folder not found)
// or -1; messages gets notes and error reports appended. A final name already on the
// server is never replaced and counts as sent (0, with a note). A stop ends the
// transfer at once and leaves the file unsent (-2, no report: nothing failed).
bool FtpSendFile(const TFtpSettings& settings, const std::string& localPath, int& status,
                 std::string& messages, const TTransferStopQuery& stop = {}) noexcept;

// Connects and enters the settings' folder. Never throws.
// status ends as 0, -100 (connected, folder not entered) or -1.
void FtpTestConnection(const TFtpSettings& settings, int& status, std::string& messages) noexcept;

class TFtpClient;

// One FTP session: created by an entry routine, used for one operation, destroyed.
class TDmFtpBK {
public:
    TDmFtpBK(const TFtpSettings& settings, int& status, std::string& messages);
    ~TDmFtpBK();
    TDmFtpBK(const TDmFtpBK&) = delete;
    TDmFtpBK& operator=(const TDmFtpBK&) = delete;

    void SetStopQuery(TTransferStopQuery stop) { stop_ = std::move(stop); }
    bool SendPackage(const std::string& localPath);
    void Test();

    bool Connect();
    bool ChangeDir(const std::string& folder);
    bool Upload(const std::string& localPath);
    bool FileExists(const std::string& name, bool& exists);
    // The same, with the size the server reports (none when it does not implement SIZE).
    bool FileExists(const std::string& name, bool& exists, std::optional<std::int64_t>& size);
    bool DeleteFile(const std::string& name);
    void Disconnect();

    bool Connected() const noexcept { return connected_; }

private:
    void AddReport(const std::string& context);
    void NoteSizeNotImplemented();

    TFtpSettings settings_;
    int& status_;
    std::string& messages_;
    std::unique_ptr<TFtpClient> client_;
    std::string currentFolder_ = "./";
    bool connected_ = false;
    bool sizeNotImplemented_ = false;
    TTransferStopQuery stop_;
    bool stopped_ = false;
};
