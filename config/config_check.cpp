/*
 * Checks and applies configuration values given as text. ConfigurationErrors collects one Polish
 * line per problem from a TConfigurationChoices, which ChoicesOf fills from the instance settings
 * read out of a TSrvConfig. SetConfigurationValue looks the key up in the schema and dispatches on
 * its type: it returns a message when the value is refused, or nullopt once the value is stored.
 * Passwords are stored encrypted, and either first-day key writes both day keys through
 * SetFirstDayToSend. ConfigurationKeys lists the schema's names, field keys first.
 */
#include "config/config_check.h"

#include <algorithm>

#include "config/compact_date.h"
#include "config/config_schema.h"
#include "config/file_checks.h"
#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "platform/exceptions.h"
#include "platform/text_tools.h"

namespace {

// Ends with a newline so several messages can be joined into one text.
std::string Refused(const std::string& key, const std::string& value, const std::string& rule) {
    return "Błędna wartość parametru " + key + ": \"" + value + "\" (" + rule + ")\n";
}

std::optional<std::string> SetPassword(TSrvConfig& config, const std::string& key,
                                       const std::string& value) {
    try {
        // When encryption fails, the message is returned and nothing is stored.
        config.Set(key, EncryptPassword(value, kPasswordKeyText1, kPasswordKeyText2));
    } catch (const EMException& error) {
        return "Nie zapisano hasła " + key + ": " + error.what() + "\n";
    }
    return std::nullopt;
}

// Either first-day key sets both.
std::optional<std::string> SetDay(TSrvConfig& config, const std::string& key,
                                  const std::string& value) {
    try {
        // Only text that ToString writes back exactly as given is accepted. A text that converts
        // but prints differently is refused too.
        const TDateTime day = TdtTools::FromString(value, TdtTools::FormDate);
        if (TdtTools::ToString(day, TdtTools::FormDate) == value) {
            SetFirstDayToSend(config, day);
            return std::nullopt;
        }
    } catch (const std::exception&) {
        // No date: refused below.
    }
    return Refused(key, value, "oczekiwano daty RRRR-MM-DD");
}

std::optional<std::string> SetNumber(TSrvConfig& config, const TKeySchema& row,
                                     const std::string& value) {
    const std::string key(row.Name);
    int number = 0;
    // The range is inclusive. An unparsable number and one outside Min to Max get the same
    // message, naming both bounds.
    if (!ParseWholeNumber(value, number) || number < row.Min || number > row.Max) {
        return Refused(
            key, value,
            "dozwolona liczba od " + std::to_string(row.Min) + " do " + std::to_string(row.Max));
    }
    // The log level goes into its own field, not the key store. Other numbers are stored through
    // to_string, so the stored text is the parsed number.
    if (key == ConfigKey::LogLevel) {
        config.LogLevel = number;
    } else {
        config.Set(key, std::to_string(number));
    }
    return std::nullopt;
}

}  // namespace

std::string ConfigurationErrors(const TConfigurationChoices& choices) {
    std::string errors;
    // Each problem adds one line. An empty result means no problem was found, and several problems
    // are reported together.
    if (!FolderExists(choices.KatalogEksp)) {
        errors += "Nie istnieje kataog eksportu: " + choices.KatalogEksp + "\n";
    }
    if (!choices.ConnectionChosen) {
        errors += "Nie wybrano bazy danych\n";
    }
    if (choices.Uzytkownik.empty()) {
        errors += "Nie podano użytkownika\n";
    }
    int timeout = 0;
    // Timeout must be a whole number of at least 0; 0 is accepted.
    if (!ParseWholeNumber(choices.FtpTimeout, timeout) || timeout < 0) {
        errors += "Błędna wartość parametru Timeout\n";
    }
    // The 7-Zip folder is checked only when packing is chosen.
    if (choices.Archiwizacja && !ArchiverExistsIn(choices.Katalog7Zip)) {
        errors +=
            "Zaznaczono używanie kompresowania danych a nie podano poprawnego katalogu programu "
            "7Zip\n";
    }
    return errors;
}

TConfigurationChoices ChoicesOf(const TSrvConfig& config) {
    const TInstanceSettings settings = ReadInstanceSettings(config);
    TConfigurationChoices choices;
    choices.KatalogEksp = settings.ExportFolder;
    // Counts as chosen as soon as the connection name is not empty.
    choices.ConnectionChosen = !settings.Connection.empty();
    choices.Uzytkownik = settings.User;
    choices.FtpTimeout = settings.Server.Timeout.Text;
    choices.Archiwizacja = settings.Pack;
    choices.Katalog7Zip = settings.SevenZipFolder;
    return choices;
}

void SetFirstDayToSend(TSrvConfig& config, TDateTime day) {
    // The first day is stored in both forms: the date text, and the compact date from
    // DateToCompactText. That gives "" when the day's whole-day part is 0.
    config.Set(ConfigKey::WysylajDaneOdDnia, TdtTools::ToString(day, TdtTools::FormDate));
    config.Set(ConfigKey::WysylajDaneOdNowegoDnia, DateToCompactText(day, true));
}

std::vector<std::string> ConfigurationKeys() {
    std::vector<std::string> fields;
    std::vector<std::string> others;
    // Field keys keep the schema's order, and the other keys follow sorted by name.
    for (const TKeySchema& row : kConfigSchema) {
        (row.Field ? fields : others).emplace_back(row.Name);
    }
    // The file's order.
    std::ranges::sort(others);
    fields.insert(fields.end(), others.begin(), others.end());
    return fields;
}

std::optional<std::string> SetConfigurationValue(TSrvConfig& config, const std::string& key,
                                                 const std::string& value) {
    const TKeySchema* row = FindKeySchema(key);
    if (row == nullptr) {
        return "Nieznany klucz konfiguracji: " + key + "\n";
    }
    // The connection and the user go into their own fields before any type rule, so no type check
    // applies to them.
    if (key == ConfigKey::NazwaPolaczenia) {
        config.NazwaPolaczenia = value;
        return std::nullopt;
    }
    if (key == ConfigKey::Uzytkownik) {
        config.Uzytkownik = value;
        return std::nullopt;
    }
    switch (row->Type) {
        case TKeyType::Password:
            return SetPassword(config, key, value);
        case TKeyType::Day:
            return SetDay(config, key, value);
        case TKeyType::Flag:
            // A flag must be exactly "0" or "1"; "true" or " 1" is refused.
            if (value != "0" && value != "1") {
                return Refused(key, value, "dozwolone 0 lub 1");
            }
            break;
        case TKeyType::Number:
            // A number marked CheckedOnSave skips the range check here and is stored as given.
            if (!row->CheckedOnSave) {
                return SetNumber(config, *row, value);
            }
            break;
        case TKeyType::RemoteFolder:
            // A missing trailing slash is added: "out" is stored as "out/", while "out/" stays as
            // it is.
            config.Set(key, value.ends_with('/') ? value : value + '/');
            return std::nullopt;
        case TKeyType::Text:
            break;
    }
    // Flags, texts and numbers checked on save end here and are stored verbatim.
    config.Set(key, value);
    return std::nullopt;
}
