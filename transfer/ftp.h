#pragma once
// Sending one file to an FTP server under a temporary name, and testing that a
// server and its folder can be reached. One connection per call.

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
