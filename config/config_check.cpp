#include "config/config_check.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "config/compact_date.h"
#include "config/file_checks.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "platform/exceptions.h"
#include "platform/text_tools.h"

namespace {

struct TNumberRule {
    std::string_view Key;
    int Min;
    int Max;
};

// The limits of the window's controls; FtpTimeout is left to the save check.
constexpr std::array<TNumberRule, 10> kNumberRules{{
    {"LogLevel", 0, 4},
    {"IleMinutOczekiwaniaPrzedStartem", 0, 999},
    {"CoIleSekundWymianaDanych", 0, INT_MAX},
    {"IlePlikowLogu", 2, 99999},
    {"RozmiarPlikowLogu", 1, 99999},
    {"FtpPort", 1, 65535},
    {"CzySFtp", 0, 2},
    {"CzestoscWysylki", 0, 2},
    {"DzienTygodnia", 0, 7},
    {"DzienMiesiaca", 0, 31},
}};

bool Contains(const auto& keys, const std::string& key) {
    return std::ranges::find(keys, key) != keys.end();
}

std::string Refused(const std::string& key, const std::string& value, const std::string& rule) {
    return "Błędna wartość parametru " + key + ": \"" + value + "\" (" + rule + ")\n";
}

}  // namespace

std::string ConfigurationErrors(const TConfigurationChoices& choices) {
    std::string errors;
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
    if (!ParseWholeNumber(choices.FtpTimeout, timeout) || timeout < 0) {
        errors += "Błędna wartość parametru Timeout\n";
    }
    if (choices.Archiwizacja && !ArchiverExistsIn(choices.Katalog7Zip)) {
        errors +=
            "Zaznaczono używanie kompresowania danych a nie podano poprawnego katalogu programu "
            "7Zip\n";
    }
    return errors;
}

TConfigurationChoices ChoicesOf(TSrvConfig& config) {
    TConfigurationChoices choices;
    choices.KatalogEksp = config.GetStr("KatalogEksp");
    choices.ConnectionChosen = !config.NazwaPolaczenia.empty();
    choices.Uzytkownik = config.Uzytkownik;
    choices.FtpTimeout = config.GetStr("FtpTimeout");
    choices.Archiwizacja = IsFlagOn(config, "Archiwizacja");
    choices.Katalog7Zip = config.GetStr("Katalog7Zip");
    return choices;
}

void SetFirstDayToSend(TSrvConfig& config, TDateTime day) {
    config.Set("WysylajDaneOdDnia", TdtTools::ToString(day, TdtTools::FormDate));
    config.Set("WysylajDaneOdNowegoDnia", DateToCompactText(day, true));
}

std::vector<std::string> ConfigurationKeys() {
    std::vector<std::string> keys{"NazwaPolaczenia", "Uzytkownik", "LogLevel"};
    TSrvConfig defaults;
    defaults.SetServiceDefaults();
    for (const auto& entry : defaults.Parameters) {
        keys.push_back(entry.first);
    }
    return keys;
}

std::optional<std::string> SetConfigurationValue(TSrvConfig& config, const std::string& key,
                                                 const std::string& value) {
    const std::vector<std::string> keys = ConfigurationKeys();
    if (std::ranges::find(keys, key) == keys.end()) {
        return "Nieznany klucz konfiguracji: " + key + "\n";
    }
    if (key == "NazwaPolaczenia") {
        config.NazwaPolaczenia = value;
        return std::nullopt;
    }
    if (key == "Uzytkownik") {
        config.Uzytkownik = value;
        return std::nullopt;
    }
    if (IsSecretKey(key)) {
        try {
            config.Set(key, EncryptPassword(value, kPasswordKeyText1, kPasswordKeyText2));
        } catch (const EMException& error) {
            return "Nie zapisano hasła " + key + ": " + error.what() + "\n";
        }
        return std::nullopt;
    }
    if (key == "WysylajDaneOdDnia" || key == "WysylajDaneOdNowegoDnia") {
        try {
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
    if (Contains(kFlagKeys, key)) {
        if (value != "0" && value != "1") {
            return Refused(key, value, "dozwolone 0 lub 1");
        }
        config.Set(key, value);
        return std::nullopt;
    }
    if (const auto rule = std::ranges::find(kNumberRules, key, &TNumberRule::Key);
        rule != kNumberRules.end()) {
        int number = 0;
        if (!ParseWholeNumber(value, number) || number < rule->Min || number > rule->Max) {
            return Refused(key, value,
                           "dozwolona liczba od " + std::to_string(rule->Min) + " do " +
                               std::to_string(rule->Max));
        }
        if (key == "LogLevel") {
            config.LogLevel = number;
        } else {
            config.Set(key, std::to_string(number));
        }
        return std::nullopt;
    }
    if (key == "FtpFolder") {
        config.Set(key, value.ends_with('/') ? value : value + '/');
        return std::nullopt;
    }
    config.Set(key, value);
    return std::nullopt;
}
