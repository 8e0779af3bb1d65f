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
};
