#pragma once
// A plain FTP session over libcurl: one easy handle keeps the control
// connection open across the steps of one operation. Failures throw
// std::runtime_error with the server's reply or libcurl's error text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfer/ftp_settings.h"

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

    // Connects and logs in.
    void Connect();
    void ChangeDir(const std::string& folder);
    // The size the server reports, -1 when the file is missing.
    std::int64_t Size(const std::string& name);
    void Delete(const std::string& name);
    // Binary upload of the local file under the remote name (in the current folder).
    void Put(const std::string& localPath, const std::string& remoteName);
    void Rename(const std::string& from, const std::string& to);
    // Sends QUIT when the connection is still open and releases the handle.
    void Disconnect() noexcept;

    // The final replies (code and text) the server sent during the last step.
    const std::vector<std::string>& LastReplies() const noexcept { return replies_; }

private:
    void* Handle();
    void Perform(const std::string& fileName, const std::vector<std::string>& commands,
                 bool upload);
    [[noreturn]] void Fail(int code);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    TFtpSettings settings_;
    TCurlEasyPtr handle_;
    std::string errorBuffer_;
    std::vector<std::string> replies_;
    std::string partialReply_;
};
