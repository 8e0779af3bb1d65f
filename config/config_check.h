#pragma once
// Checking a configuration before it is saved, shared by the setup window and the
// -config command, and the values that -config accepts for each key.

#include <optional>
#include <string>
#include <vector>

#include "platform/date_time.h"

class TSrvConfig;

// What the save check looks at.
struct TConfigurationChoices {
    std::string KatalogEksp;
    bool ConnectionChosen = false;
    std::string Uzytkownik;
    std::string FtpTimeout;
    bool Archiwizacja = false;
    std::string Katalog7Zip;
};

// The error lines of the save check in their fixed order, each ending in "\n";
// empty when the configuration may be saved.
std::string ConfigurationErrors(const TConfigurationChoices& choices);

// The choices a configuration store holds (a connection counts as chosen when named).
TConfigurationChoices ChoicesOf(const TSrvConfig& config);

// Stores the first day of data to send in both of its keys, as the window saves it.
void SetFirstDayToSend(TSrvConfig& config, TDateTime day);

// Every key of a configuration: the three fixed fields, then the others in file order.
std::vector<std::string> ConfigurationKeys();

// Checks one value given as KEY=VALUE and stores it the way the window would save
// it: numbers within their limits in the schema, flags 0 or 1, a day as RRRR-MM-DD (both
// first-day keys), the remote folder ending in '/', passwords enciphered. Returns
// the error line when the key or the value is refused, a password also when the key
// file cannot be used (the line names it); the store is then unchanged.
std::optional<std::string> SetConfigurationValue(TSrvConfig& config, const std::string& key,
                                                 const std::string& value);
