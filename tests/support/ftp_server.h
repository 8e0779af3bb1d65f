#pragma once
// A real FTP server (pyftpdlib) on 127.0.0.1 serving a fresh folder, started
// by the constructor on a free port and stopped by the destructor.

#include <memory>
#include <string>

#include "support/servers/child_process.h"

struct TFtpServerOptions {
    int ReadLimit = 0;         // upload bytes per second; 0: no limit
    int DropTail = 0;          // bytes cut off every received file, as a faulty server would
    std::string PassivePorts;  // "first-last"; empty: any free port
    // Drops the control connection after a CWD below the root: "once" or "always".
    std::string CloseAfterCwd;
    std::string NoSize;  // "500" or "502": SIZE is answered as unknown / not implemented
    bool NoMdtm = false;
    // Explicit TLS, required for commands and data, with this certificate and key.
    std::string TlsCertificate;
    std::string TlsKey;
};

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1.
struct TTestTlsFiles {
    std::string AuthorityCertificate;
    std::string ServerCertificate;
    std::string ServerKey;
};

// Writes a new authority and server certificate into the folder (made when missing).
TTestTlsFiles MakeTestTlsFiles(const std::string& folder);

class TTestFtpServer {
public:
    explicit TTestFtpServer(TFtpServerOptions options = {});
    ~TTestFtpServer();
    TTestFtpServer(const TTestFtpServer&) = delete;
    TTestFtpServer& operator=(const TTestFtpServer&) = delete;

    std::string Host() const { return "127.0.0.1"; }
    int Port() const noexcept { return port_; }
    const std::string& User() const noexcept { return user_; }
    const std::string& Password() const noexcept { return password_; }
    // The served folder: the user's "/" and start folder. No trailing '/'.
    const std::string& Root() const noexcept { return root_; }
    // Path of a file in the served folder.
    std::string PathOf(const std::string& name) const { return root_ + "/" + name; }

    // The server vanishes at once, in the middle of whatever it does.
    void Kill();
    // The server stops answering but keeps its connections open; Resume undoes it.
    void Pause() { process_.Pause(); }
    void Resume() { process_.Resume(); }
    // Starts it again on the same port and folder.
    void Start();
    void Start(const TFtpServerOptions& options);
    // What the server wrote to its output, for failure messages.
    std::string Output() const;

private:
    TTempFolder folder_{"ostrel-ftp"};
    std::string root_;
    std::string user_ = "ostrel";
    std::string password_ = "ftp-test-secret";
    TFtpServerOptions options_;
    int port_ = 0;
    TServerProcess process_;
};
