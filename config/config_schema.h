#pragma once
// Every configuration key and what is known of it, stated once: its type, service default,
// the values -config accepts and the limits of the window's up/down editor. The defaults,
// the -config checks, the masking of passwords, the flags and the editors take it from
// here; README's table of keys is held to it by a test.

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

enum class TKeyType {
    Text,          // any text
    Number,        // a whole number
    Flag,          // on/off: 0 or 1
    Password,      // an enciphered password, never shown
    Day,           // the first day of data to send, kept in both first-day keys
    RemoteFolder,  // the server's folder, stored ending in '/'
};

// An up/down editor of the window. An arrow reads the text as a whole number (NotNumber
// when it is not one) and steps it within ArrowMin..ArrowMax; a typed number is clamped to
// TypedMin..TypedMax. The two ranges differ where the window always had them differ.
struct TEditorLimits {
    bool Present = false;
    int NotNumber = 0;
    int ArrowMin = 0;
    int ArrowMax = 0;
    int TypedMin = 0;
    int TypedMax = 0;
    // An arrow that ends at 0 leaves the field empty.
    bool ZeroShownEmpty = false;
};

struct TKeySchema {
    std::string_view Name;
    TKeyType Type = TKeyType::Text;
    // The service default; for a field, the value of a new store.
    std::string_view Default;
    // Kept in a field of the store (NazwaPolaczenia, Uzytkownik, LogLevel), not in Parameters.
    bool Field = false;
    // The save check refuses a configuration without it.
    bool Required = false;
    // The numbers -config accepts.
    int Min = 0;
    int Max = 0;
    // A number that -config stores as given and the save check judges.
    bool CheckedOnSave = false;
    TEditorLimits Editor;
};

namespace ConfigKey {
inline constexpr std::string_view NazwaPolaczenia = "NazwaPolaczenia";
inline constexpr std::string_view Uzytkownik = "Uzytkownik";
inline constexpr std::string_view HasloUzytkownika = "HasloUzytkownika";
inline constexpr std::string_view LogLevel = "LogLevel";
inline constexpr std::string_view IleMinutOczekiwaniaPrzedStartem =
    "IleMinutOczekiwaniaPrzedStartem";
inline constexpr std::string_view CoIleSekundWymianaDanych = "CoIleSekundWymianaDanych";
inline constexpr std::string_view CzestoscWysylki = "CzestoscWysylki";
inline constexpr std::string_view DzienTygodnia = "DzienTygodnia";
inline constexpr std::string_view DzienMiesiaca = "DzienMiesiaca";
inline constexpr std::string_view WysylajDaneOdDnia = "WysylajDaneOdDnia";
inline constexpr std::string_view WysylajDaneOdNowegoDnia = "WysylajDaneOdNowegoDnia";
inline constexpr std::string_view KatalogEksp = "KatalogEksp";
inline constexpr std::string_view Archiwizacja = "Archiwizacja";
inline constexpr std::string_view Katalog7Zip = "Katalog7Zip";
inline constexpr std::string_view UsunPlikiPoEksporcie = "UsunPlikiPoEksporcie";
inline constexpr std::string_view CzySFtp = "CzySFtp";
inline constexpr std::string_view FtpHost = "FtpHost";
inline constexpr std::string_view FtpPort = "FtpPort";
inline constexpr std::string_view FtpUser = "FtpUser";
inline constexpr std::string_view FtpHaslo = "FtpHaslo";
inline constexpr std::string_view sFtpHaslo = "sFtpHaslo";
inline constexpr std::string_view FtpFolder = "FtpFolder";
inline constexpr std::string_view FtpTrybPasywny = "FtpTrybPasywny";
inline constexpr std::string_view FtpSzyfrowanieTls = "FtpSzyfrowanieTls";
inline constexpr std::string_view FtpTimeout = "FtpTimeout";
inline constexpr std::string_view OgraniczPlikiLogow = "OgraniczPlikiLogow";
inline constexpr std::string_view IlePlikowLogu = "IlePlikowLogu";
inline constexpr std::string_view RozmiarPlikowLogu = "RozmiarPlikowLogu";
}  // namespace ConfigKey

namespace ConfigSchemaDetail {

constexpr TKeySchema Key(std::string_view name, TKeyType type = TKeyType::Text,
                         std::string_view defaultValue = {}) {
    TKeySchema row;
    row.Name = name;
    row.Type = type;
    row.Default = defaultValue;
    return row;
}

constexpr TKeySchema NumberKey(std::string_view name, std::string_view defaultValue, int min,
                               int max) {
    TKeySchema row = Key(name, TKeyType::Number, defaultValue);
    row.Min = min;
    row.Max = max;
    return row;
}

constexpr TKeySchema Required(TKeySchema row) {
    row.Required = true;
    return row;
}

constexpr TKeySchema AsField(TKeySchema row) {
    row.Field = true;
    return row;
}

constexpr TKeySchema CheckedOnSave(TKeySchema row) {
    row.CheckedOnSave = true;
    return row;
}

constexpr TKeySchema WithEditor(TKeySchema row, int notNumber, int arrowMin, int arrowMax,
                                int typedMin, int typedMax, bool zeroShownEmpty = false) {
    row.Editor = {true, notNumber, arrowMin, arrowMax, typedMin, typedMax, zeroShownEmpty};
    return row;
}

}  // namespace ConfigSchemaDetail

// The keys in the order of README's table.
inline constexpr std::array<TKeySchema, 28> kConfigSchema = [] {
    using namespace ConfigKey;
    using namespace ConfigSchemaDetail;
    using enum TKeyType;
    return std::array<TKeySchema, 28>{
        AsField(Required(Key(NazwaPolaczenia))),
        AsField(Required(Key(Uzytkownik))),
        Key(HasloUzytkownika, Password),
        AsField(NumberKey(LogLevel, "4", 0, 4)),
        // The arrows reach 0 minutes, typing gives at least 1.
        WithEditor(NumberKey(IleMinutOczekiwaniaPrzedStartem, "1", 0, 999), 1, 0, 999, 1, INT_MAX),
        NumberKey(CoIleSekundWymianaDanych, "300", 0, INT_MAX),
        NumberKey(CzestoscWysylki, "0", 0, 2),
        NumberKey(DzienTygodnia, "0", 0, 7),
        NumberKey(DzienMiesiaca, "0", 0, 31),
        Key(WysylajDaneOdDnia, Day),
        Key(WysylajDaneOdNowegoDnia, Day),
        Required(Key(KatalogEksp)),
        Key(Archiwizacja, Flag),
        Key(Katalog7Zip),
        Key(UsunPlikiPoEksporcie, Flag),
        NumberKey(CzySFtp, "", 0, 2),
        Key(FtpHost),
        NumberKey(FtpPort, "21", 1, 65535),
        Key(FtpUser),
        Key(FtpHaslo, Password),
        Key(sFtpHaslo, Password),
        Key(FtpFolder, RemoteFolder, "./"),
        Key(FtpTrybPasywny, Flag, "1"),
        Key(FtpSzyfrowanieTls, Flag, "0"),
        CheckedOnSave(NumberKey(FtpTimeout, "30000", 0, INT_MAX)),
        Key(OgraniczPlikiLogow, Flag),
        WithEditor(NumberKey(IlePlikowLogu, "10", 2, 99999), 1, 2, 99999, 2, 99999, true),
        // Typing gives a size of 1 MB, the arrows stop at 2.
        WithEditor(NumberKey(RozmiarPlikowLogu, "50", 1, 99999), 1, 2, 99999, 1, 99999),
    };
}();

namespace ConfigSchemaDetail {

constexpr std::size_t CountOf(TKeyType type) {
    std::size_t count = 0;
    for (const TKeySchema& row : kConfigSchema) {
        count += row.Type == type ? 1 : 0;
    }
    return count;
}

template <TKeyType Type>
constexpr auto NamesOf() {
    std::array<std::string_view, CountOf(Type)> names{};
    std::size_t at = 0;
    for (const TKeySchema& row : kConfigSchema) {
        if (row.Type == Type) {
            names[at++] = row.Name;
        }
    }
    return names;
}

}  // namespace ConfigSchemaDetail

// The keys that switch something on or off, in schema order.
inline constexpr auto kFlagKeys = ConfigSchemaDetail::NamesOf<TKeyType::Flag>();

// Keys whose values are enciphered passwords: never shown in a log or a listing. In the
// order their problems are told: the server's passwords first.
inline constexpr std::array<std::string_view, 3> kSecretKeys{
    ConfigKey::FtpHaslo, ConfigKey::sFtpHaslo, ConfigKey::HasloUzytkownika};
static_assert(kSecretKeys.size() == ConfigSchemaDetail::CountOf(TKeyType::Password));

// The row of a key; nullptr for a key the schema does not know.
const TKeySchema* FindKeySchema(std::string_view name);

// The row of a key the schema knows; throws std::logic_error for another.
const TKeySchema& KeySchema(std::string_view name);

// The text an up/down editor shows after an arrow (`up` or down) from `text`.
std::string EditorAfterArrow(const TEditorLimits& limits, const std::string& text, bool up);

// The text an up/down editor shows after accepting typed `text`: a whole number clamped,
// anything else as it is.
std::string EditorAfterTyping(const TEditorLimits& limits, const std::string& text);
