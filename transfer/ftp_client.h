#pragma once
// An FTP session over libcurl, plain or with explicit TLS: one easy handle
// keeps the control connection open across the steps of one operation. Every
// step names the folder in its URL, so a connection that libcurl opens again
// after the server dropped one enters the same folder before the step runs.
// Failures throw EMTextException with the server's reply or libcurl's error text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/ftp_settings.h"
#include "transfer/transfer_stop.h"

struct TCurlEasyDeleter {
    void operator()(void* handle) const noexcept;
};
using TCurlEasyPtr = std::unique_ptr<void, TCurlEasyDeleter>;

// Idle limit when the settings give no read time-out: a server that stops
// answering must not block the caller for ever.
inline constexpr int FtpDefaultIdleSeconds = 60;

class TFtpClient {
public:
    explicit TFtpClient(const TFtpSettings& settings);
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Asked while a file is sent; true ends the transfer with an error.
    void SetStopQuery(TTransferStopQuery stop) { stop_ = std::move(stop); }
    // Whether the last transfer was ended by the stop query.
    bool Stopped() const noexcept { return stopped_; }
    // Asks the stop query during a transfer and remembers a stop.
    bool StopNow() noexcept;

    // Connects and logs in.
    void Connect();
    // Enters the folder; every later step acts in it.
    void ChangeDir(const std::string& folder);
    // The size the server reports, -1 when the file is missing; none when the
    // server does not implement SIZE.
    std::optional<std::int64_t> Size(const std::string& name);
    // Whether the file exists, asked with MDTM; none when that is not implemented either.
    std::optional<bool> ExistsByDate(const std::string& name);
    void Delete(const std::string& name);
    // Binary upload of the local file under the remote name; the bytes sent.
    std::int64_t Put(const std::string& localPath, const std::string& remoteName);
    void Rename(const std::string& from, const std::string& to);
    // Sends QUIT when the connection is still open and releases the handle.
    void Disconnect() noexcept;

    // The final replies (code and text) the server sent during the last step.
    const std::vector<std::string>& LastReplies() const noexcept { return replies_; }

private:
    void* Handle();
    void Perform(const std::string& fileName, const std::vector<std::string>& commands,
                 bool upload);
    // The final reply to the last command of a step: "not implemented" gives none.
    std::optional<std::string> ImplementedReply(const std::string& command);
    [[noreturn]] void Fail(int code);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    TFtpSettings settings_;
    std::string folder_;  // empty: the login folder
    TCurlEasyPtr handle_;
    std::string errorBuffer_;
    std::vector<std::string> replies_;
    std::string partialReply_;
    TTransferStopQuery stop_;
    bool stopped_ = false;
};
