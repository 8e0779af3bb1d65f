#pragma once
// The transfer settings record shared by the FTP and SFTP modules.

#include <string>

struct TFtpSettings {
    std::string Host;
    std::string User;
    std::string Password;  // plain text; never put it into a message
    int Port = 0;          // passed on as a 16-bit value
    bool Passive = false;
    std::string Folder;  // used as it stands
    int Timeout = -1;    // milliseconds; 0 or less keeps the client's default
    // FTP only: explicit TLS (AUTH TLS) for commands and data, with the server's
    // certificate verified; never a fall back to plain FTP.
    bool TlsRequired = false;
};

inline constexpr int FtpDefaultPort = 21;
inline constexpr int SshDefaultPort = 22;

// The port to connect to: an empty, zero or unreadable port (given as 0 or less)
// means the protocol's own.
inline int TransferPort(int configuredPort, bool ssh) {
    if (configuredPort > 0) {
        return configuredPort;
    }
    return ssh ? SshDefaultPort : FtpDefaultPort;
}
