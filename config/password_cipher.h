#pragma once
// Passwords of the configuration file, enciphered with an authenticated cipher
// (libsodium crypto_secretbox). The secret key is the key file in the instance
// home, created with random content and mode 0600 on first encryption;
// the two key texts only separate uses of that key. The stored form is one
// base64 line.

#include <optional>
#include <string>
#include <vector>

class TSrvConfig;

// The key texts every caller passes.
inline constexpr char kPasswordKeyText1[] = "OstrelBrovikHasloFtp01";  // 22 characters
inline constexpr char kPasswordKeyText2[] = "Brovik7";                 // 7 characters

// Name of the key file in the instance home.
inline constexpr char kPasswordKeyFileName[] = "BrovikSrv.key";

// The enciphered form of the plain text with blanks and control characters at
// both ends removed; empty for an empty password. Creates the key file when there is
// none; raises EMException, whose message is the line naming the key file and why, when
// the key file cannot be used or created.
std::string EncryptPassword(const std::string& plain, const std::string& keyText1,
                            const std::string& keyText2);

// The plain text, or "" for anything that does not decrypt (empty, damaged,
// enciphered with another key or other key texts, no key file).
std::string DecryptPassword(const std::string& enciphered, const std::string& keyText1,
                            const std::string& keyText2);

// Why the password stored under an enciphered key (kSecretKeys) cannot be read, in one
// line: "Brak pliku klucza haseł PATH", or "Nie można użyć pliku klucza haseł PATH: WHY"
// for a link, a FIFO, a file with a second name, one that cannot be read or one that does
// not hold exactly one key, each followed by the key named; or, with a usable key file,
// that the value does not decrypt. Nothing when the key holds no password (never set:
// the empty password, which needs no key file) or when it decrypts.
std::optional<std::string> StoredPasswordProblem(const TSrvConfig& config, const std::string& key);

// StoredPasswordProblem of every enciphered key that holds a password.
std::vector<std::string> StoredPasswordProblems(const TSrvConfig& config);

// The password stored under an enciphered key, deciphered; "" when the key holds none.
// Raises EMException with StoredPasswordProblem's line when one is stored but cannot be
// read, so that no login goes out with an empty password instead.
std::string StoredPassword(const TSrvConfig& config, const std::string& key);

// The enciphered key whose password a transfer of the kind (CzySFtp) needs: sFtpHaslo,
// the passphrase of the private key, for SFTP key login (1); FtpHaslo otherwise.
const char* TransferPasswordKey(int transferKind);

// The back-office user's password: StoredPassword of HasloUzytkownika.
std::string BackOfficePassword(const TSrvConfig& config);
