#pragma once
// The folder of key and certificate files: "Keys" in the instance home.

#include <string>

// The folder with a trailing '/', created when missing. Raises EMException when it is
// not a folder of its own (a symbolic link, a file).
std::string KeyDirectory();

// The certificate or authority file that FTP over TLS verifies the server
// against instead of the system's trusted authorities, when it exists.
inline constexpr const char* FtpCertificateFileName = "FtpCA.pem";
