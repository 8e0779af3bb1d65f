#pragma once
// The back-office session of an instance, opened one way by the service's passes, the
// -export and -status commands and the window's export.

#include <memory>
#include <string>

class TSrvConfig;
class TTarvaBazaDanych;
struct TDatabaseLimits;

// The back-office library number this program works under.
inline constexpr int kBackOfficeApplication = 29;

// This program's database object (its number and version, no options), not connected;
// `limits` apply to its connections (the service's when none are given).
std::unique_ptr<TTarvaBazaDanych> NewBackOfficeDatabase(const TDatabaseLimits* limits = nullptr);

// Connects `database` with the instance's connection name and user and the user's stored
// password deciphered, without prompting. Raises EMException as the connection does, and
// when a password is stored but cannot be read.
void ConnectBackOffice(TTarvaBazaDanych& database, const TSrvConfig& config);

// The session as messages name it: "CONNECTION, użytkownik: USER".
std::string BackOfficeSessionText(const TSrvConfig& config);
