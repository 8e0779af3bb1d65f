#pragma once
// Passwords of the configuration file, enciphered with an authenticated cipher
// (libsodium crypto_secretbox). The secret key is the key file in the instance
// home, created with random content and mode 0600 on first encryption;
// the two key texts only separate uses of that key. The stored form is one
// base64 line.

#include <string>

class TSrvConfig;

// The key texts every caller passes.
inline constexpr char kPasswordKeyText1[] = "OstrelBrovikHasloFtp01";  // 22 characters
inline constexpr char kPasswordKeyText2[] = "Brovik7";                 // 7 characters

// Name of the key file in the instance home.
inline constexpr char kPasswordKeyFileName[] = "BrovikSrv.key";

// The enciphered form of the plain text with blanks and control characters at
// both ends removed; empty for an empty password. Raises EMException when the
// key file cannot be read or created.
std::string EncryptPassword(const std::string& plain, const std::string& keyText1,
                            const std::string& keyText2);

// The plain text, or "" for anything that does not decrypt (empty, damaged,
// enciphered with another key or other key texts, no key file).
std::string DecryptPassword(const std::string& enciphered, const std::string& keyText1,
                            const std::string& keyText2);

// The back-office user's password (key HasloUzytkownika), deciphered; "" when none.
std::string BackOfficePassword(TSrvConfig& config);
