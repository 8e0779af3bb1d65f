/*
 * Turns the argument list into one TCommandLineOptions record. Switches() is a single static
 * table: FindSwitch matches each argument to a row by name, ParseCommandLine checks the value's
 * shape and calls the row's Apply, and Apply fills the options and sets the mode through SetMode,
 * so two different modes clash. Only the first error text is kept; the checks after the loop add
 * one only if none exists yet, and a help or version request clears it. UsageText and SwitchHelp
 * walk the same table in order, so a new row appears in both. The instance name is read separately
 * from the joined line.
 */
#include "service/command_line.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/exe_version.h"
#include "platform/instance_home.h"
#include "service/exit_status.h"
#include "service/manual_export.h"

namespace {

// Sizes are compared first, so "hel" against "help" fails without the loop; each byte is cast to
// unsigned char because std::tolower does not accept negative values other than EOF.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// '/' is accepted as well, so /SETUP and /? are read like -setup and -?.
bool IsSwitchCharacter(char c) {
    return c == '-' || c == '/';
}

// None: any "=" is an error, even "-once=". Required: a missing "=" is an error. Optional: either
// form; Apply then gets an empty string when there is no value.
enum class TValue { None, Required, Optional };

// One row of the switch table; parsing, the usage text and SwitchHelp all read these rows, so
// their order is the order of the usage text.
struct TSwitch {
    // Names after the switch character; "-help" makes "--help".
    std::vector<std::string_view> Names;
    TValue Value;
    // Exact: only '-' and the name as written (the instance name rule).
    bool Exact;
    // The switch as the usage text shows it, and what it does.
    std::string_view Shown;
    std::string_view Description;
    // Stores the switch in the options; returns an error text or nothing.
    std::optional<std::string> (*Apply)(TCommandLineOptions& options, const std::string& value);
    // Help or Version: a question answered whatever else the line holds.
    TRunMode Question = TRunMode::Service;
};

// Used twice: when -home cannot be made absolute, and after the loop when the directory does not
// exist.
std::string MissingHomeText(const std::string& value) {
    return "Katalog domowy instancji (-home=) nie istnieje: \"" + value + "\".";
}

// Service stands for no mode chosen yet, so the first mode switch always sets it and repeating the
// same one (-once -once) passes. A different second mode (-once -test) returns an error naming the
// second switch and keeps the first mode.
std::optional<std::string> SetMode(TCommandLineOptions& options, TRunMode mode,
                                   std::string_view shown) {
    if (options.Mode != TRunMode::Service && options.Mode != mode) {
        return "Przełącznik " + std::string(shown) + " wyklucza się z innym podanym trybem pracy.";
    }
    options.Mode = mode;
    return std::nullopt;
}

// "WARN,CRIT": two whole numbers of hours, 0 < WARN <= CRIT.
bool ParseCheckThresholds(const std::string& value, TCommandLineOptions& options) {
    // Splits at the first comma only; "1,2,3" leaves "2,3" as the second part, which fails the
    // digit test below.
    const size_t comma = value.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    int hours[2] = {0, 0};
    const std::string parts[2] = {value.substr(0, comma), value.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        // Empty parts (",48"), signs and blanks fail here; at most six digits keeps std::stoi
        // within int, so it cannot throw out_of_range.
        if (parts[i].empty() || parts[i].size() > 6 ||
            !std::all_of(parts[i].begin(), parts[i].end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return false;
        }
        hours[i] = std::stoi(parts[i]);
    }
    // "24,48" stores 24 and 48, and "12,12" is accepted; "0,5" and "30,20" are refused. The
    // options change only after both checks pass, so a refused value leaves the defaults in place.
    if (hours[0] <= 0 || hours[0] > hours[1]) {
        return false;
    }
    options.CheckWarnHours = hours[0];
    options.CheckCriticalHours = hours[1];
    return true;
}

const std::vector<TSwitch>& Switches() {
    // Built once, on the first call; the string_views point at literals, so the views SwitchHelp
    // hands out stay valid for the whole run.
    static const std::vector<TSwitch> switches{
        {{"n"},
         TValue::Required,
         true,
         "-n=NAZWA",
         "nazwa instancji: część nazwy usługi (OstrelSrvNAZWA), pliku konfiguracji i dzienników",
         [](TCommandLineOptions&, const std::string&) -> std::optional<std::string> {
             return std::nullopt;  // taken from the whole line by the instance name rule
         }},
        {{"home"},
         TValue::Required,
         false,
         "-home=KATALOG",
         "katalog domowy instancji, w którym są jej pliki (poniżej); Windows: bez -home "
         "katalog zapamiętany przez -install",
         [](TCommandLineOptions& options, const std::string& value) -> std::optional<std::string> {
             // A nonempty value is made absolute against the current directory and normalized with
             // forward slashes; "-home=./a/../b" becomes the current directory plus "/b".
             std::error_code error;
             // UTF-8 both ways, also where the narrow file system text is a code page.
             const auto absolute =
                 std::filesystem::absolute(std::u8string(value.begin(), value.end()), error);
             if (value.empty() || error) {
                 return MissingHomeText(value);
             }
             const std::u8string home = absolute.lexically_normal().generic_u8string();
             options.Home.assign(home.begin(), home.end());
             // A failed is_directory call also counts as missing. The error is not raised here,
             // because -install creates the home; ParseCommandLine decides after the loop, once
             // the mode is known.
             options.HomeMissing = !std::filesystem::is_directory(absolute, error);
             return std::nullopt;
         }},
        {{"once"},
         TValue::None,
         false,
         "-once",
         "jeden przebieg eksportu i wysyłki, potem koniec",
         [](TCommandLineOptions& options, const std::string&) {
             return SetMode(options, TRunMode::Once, "-once");
         }},
        {{"export"},
         TValue::Required,
         false,
         "-export=OD..DO",
         "eksport dni OD..DO (RRRR-MM-DD, oba dni włącznie) i wysyłka, bez zmiany daty "
         "ostatniego eksportu w bazie",
         [](TCommandLineOptions& options, const std::string& value) -> std::optional<std::string> {
             const auto days = ParseDayRange(value);
             // An unreadable range returns before SetMode, so the mode stays unset and no later
             // mode switch clashes with it.
             if (!days) {
                 return "Błędny zakres dni: \"" + value +
                        "\"; oczekiwano -export=RRRR-MM-DD..RRRR-MM-DD (od..do, oba dni "
                        "włącznie).";
             }
             options.ExportFrom = days->first;
             options.ExportTo = days->second;
             return SetMode(options, TRunMode::Export, "-export");
         }},
        {{"setup"},
         TValue::None,
         false,
         "-setup",
         "okno konfiguracji instancji",
         [](TCommandLineOptions& options, const std::string&) {
             return SetMode(options, TRunMode::Setup, "-setup");
         }},
        {{"config"},
         TValue::None,
         false,
         "-config [K=W ...]",
         "bez wartości: wypisuje konfigurację instancji (hasła jako *****); z wartościami: "
         "sprawdza je jak okno i zapisuje (KLUCZ=WARTOŚĆ ...; KLUCZ bez \"=\" czyta wartość z "
         "wejścia)",
         [](TCommandLineOptions& options, const std::string&) {
             return SetMode(options, TRunMode::Config, "-config");
         }},
        {{"test"},
         TValue::None,
         false,
         "-test",
         "test połączenia z serwerem FTP/SFTP według zapisanej konfiguracji",
         [](TCommandLineOptions& options, const std::string&) {
             return SetMode(options, TRunMode::Test, "-test");
         }},
        {{"status"},
         TValue::Optional,
         false,
         "-status[=json]",
         "ostatni wyeksportowany dzień, pliki czekające na wysyłkę i wynik ostatniego przebiegu; "
         "=json: to samo jako jeden obiekt JSON w jednym wierszu, dla programów",
         [](TCommandLineOptions& options, const std::string& value) -> std::optional<std::string> {
             // "-status=" has an empty value and counts as plain -status; only "json" is accepted
             // as a value, and case matters.
             if (!value.empty() && value != "json") {
                 return "Nieznana postać -status=\"" + value +
                        "\"; oczekiwano -status albo "
                        "-status=json.";
             }
             options.StatusJson = value == "json";
             return SetMode(options, TRunMode::Status, "-status");
         }},
        {{"check"},
         TValue::Optional,
         false,
         "-check[=OSTRZ,KRYT]",
         "sprawdzenie dla systemów monitorowania: jeden wiersz \"OSTREL OK - ...\" i kod "
         "wyjścia 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; OSTRZ i KRYT: godziny opóźnienia "
         "(domyślnie 24 i 48)",
         [](TCommandLineOptions& options, const std::string& value) -> std::optional<std::string> {
             // Set before the thresholds are checked, so the caller still sees that -check was
             // asked on a line refused for its thresholds.
             options.CheckAsked = true;
             if (!value.empty() && !ParseCheckThresholds(value, options)) {
                 return "Błędne progi -check=\"" + value +
                        "\"; oczekiwano -check=OSTRZ,KRYT (godziny, 0 < OSTRZ <= KRYT).";
             }
             return SetMode(options, TRunMode::Check, "-check");
         }},
        {{"install"},
         TValue::None,
         false,
         "-install",
         "Windows: rejestruje usługę OstrelSrvNAZWA (start automatyczny z opóźnieniem, konto "
         "LocalSystem, ponowny start po awarii) z tym samym -n= i -home=; tworzy katalog domowy "
         "i zapamiętuje go dla poleceń podanych z samym -n=",
         [](TCommandLineOptions& options, const std::string&) {
             return SetMode(options, TRunMode::Install, "-install");
         }},
        {{"uninstall"},
         TValue::None,
         false,
         "-uninstall",
         "Windows: zatrzymuje usługę OstrelSrvNAZWA, jeśli pracuje, i usuwa ją z rejestru usług",
         [](TCommandLineOptions& options, const std::string&) {
             return SetMode(options, TRunMode::Uninstall, "-uninstall");
         }},
        {{"msi"},
         TValue::Required,
         false,
         "-msi=AKCJA",
         "Windows, dla instalatora MSI: stop (zatrzymuje usługi zarejestrowane z tym "
         "programem), start (uruchamia te z nich, które pracowały przed stop), remove (usuwa "
         "je wszystkie; katalogi domowe zostają)",
         [](TCommandLineOptions& options, const std::string& value) -> std::optional<std::string> {
             // The action is compared case-sensitively, unlike the switch name: "-MSI=stop"
             // passes, "-msi=STOP" does not.
             if (value != "stop" && value != "start" && value != "remove") {
                 return "Nieznana akcja -msi=\"" + value +
                        "\"; oczekiwano stop, start albo remove.";
             }
             options.MsiAction = value;
             return SetMode(options, TRunMode::Msi, "-msi");
         }},
        // Help and version are answered wherever they stand (ParseCommandLine).
        {{"h", "help", "-help", "?"},
         TValue::None,
         false,
         "-h, --help",
         "ten opis",
         [](TCommandLineOptions&, const std::string&) -> std::optional<std::string> {
             // Nothing to store; ParseCommandLine reads the row's Question field instead. These
             // names accept -h, -help, --help, -? and /?.
             return std::nullopt;
         },
         TRunMode::Help},
        {{"-version", "version"},
         TValue::None,
         false,
         "--version",
         "wersja programu",
         [](TCommandLineOptions&, const std::string&) -> std::optional<std::string> {
             return std::nullopt;
         },
         TRunMode::Version},
    };
    return switches;
}

// Switch stays null when no row matches the argument.
struct TMatch {
    const TSwitch* Switch = nullptr;
    std::optional<std::string> Value;  // the text after '=', when there is one
};

TMatch FindSwitch(const std::string& argument) {
    // A lone "-" or "/", and any text that does not start with one of them, matches no row.
    if (argument.size() < 2 || !IsSwitchCharacter(argument[0])) {
        return {};
    }
    const std::string_view body = std::string_view(argument).substr(1);
    const size_t equals = body.find('=');
    // The name ends at the first "=", so "-home=a=b" gives the name "home" and the value "a=b".
    const std::string_view name = body.substr(0, equals);
    for (const TSwitch& entry : Switches()) {
        for (const std::string_view candidate : entry.Names) {
            // The exact row needs '-' and the same case, so "-N=x" and "/n=x" match nothing and
            // are later refused as unknown arguments.
            const bool same = entry.Exact ? argument[0] == '-' && name == candidate
                                          : EqualIgnoringCase(name, candidate);
            if (!same) {
                continue;
            }
            TMatch match{&entry, std::nullopt};
            // The value is set whenever "=" is present, even with nothing after it, which is what
            // makes "-once=" an error for a None row.
            if (equals != std::string_view::npos) {
                match.Value = std::string(body.substr(equals + 1));
            }
            return match;
        }
    }
    return {};
}

}  // namespace

// CommandLine and InstanceName are filled from every argument before any check, so they are
// present even on a refused line.
TParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TParsedCommandLine parsed;
    TCommandLineOptions& options = parsed.Options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The arguments "-n=A" and "-once" give "-n=A -once".
        options.CommandLine += (i > 0 ? " " : "") + arguments[i];
    }
    options.InstanceName = ExtractInstanceName(options.CommandLine);

    bool help = false;
    bool version = false;
    std::string homeValue;
    for (const std::string& argument : arguments) {
        const TMatch match = FindSwitch(argument);
        std::optional<std::string> error;
        // Words without a leading '-' or '/' are collected here; whether they are allowed is
        // decided after the loop, so they may stand before or after -config.
        if (match.Switch == nullptr && !argument.empty() && !IsSwitchCharacter(argument[0])) {
            options.ConfigValues.push_back(argument);
        } else if (match.Switch == nullptr) {
            // An empty argument also lands here, since it has no switch character.
            error = "Nieznany argument: \"" + argument + "\".";
        } else if (match.Switch->Value == TValue::Required && !match.Value) {
            error =
                "Przełącznik " + std::string(match.Switch->Shown) + " wymaga wartości po \"=\".";
        } else if (match.Switch->Value == TValue::None && match.Value) {
            error = "Przełącznik " + std::string(match.Switch->Shown) + " nie przyjmuje wartości.";
        } else {
            // -home is Required, so the value is present here; the raw text is kept for the later
            // missing-home message, because options.Home holds the absolute form.
            if (match.Switch->Names.front() == "home") {
                homeValue = *match.Value;
            }
            // Apply runs even after an earlier error, so later switches still fill the options and
            // set the help and version flags.
            error = match.Switch->Apply(options, match.Value.value_or(""));
            help = help || match.Switch->Question == TRunMode::Help;
            version = version || match.Switch->Question == TRunMode::Version;
        }
        if (error && parsed.Error.empty()) {
            parsed.Error = *error;
        }
    }
    // "A=1 -once" is refused here, while "-config A=1" passes.
    if (!options.ConfigValues.empty() && options.Mode != TRunMode::Config && parsed.Error.empty()) {
        parsed.Error = "Nieznany argument: \"" + options.ConfigValues.front() +
                       "\" (wartości KLUCZ=WARTOŚĆ tylko po -config).";
    }
    // Checked after the loop because the mode may come after -home; "-install -home=X" with X not
    // yet created passes.
    if (options.HomeMissing && options.Mode != TRunMode::Install && parsed.Error.empty()) {
        parsed.Error = MissingHomeText(homeValue);
    }
    // Asking for help (before all) or for the version always gets it, wherever the switch
    // stands, even on a line with other faults.
    if (help || version) {
        // Help wins when both help and version stand on the line; any error found is dropped.
        options.Mode = help ? TRunMode::Help : TRunMode::Version;
        parsed.Error.clear();
    }
    return parsed;
}

std::string UsageText() {
    std::string text =
        "Użycie: OstrelService [-n=NAZWA] [-home=KATALOG] [-once | -export=OD..DO | -setup |\n"
        "                      -config [K=W ...] | -test | -status[=json] | -check[=OSTRZ,KRYT] |\n"
        "                      -install | -uninstall | -msi=AKCJA | -h | --version]\n"
        "\n"
        "Bez przełącznika trybu program działa jako usługa instancji NAZWA (systemd:\n"
        "OstrelSrv@NAZWA; Windows: usługa OstrelSrvNAZWA, uruchomiony z konsoli pracuje do\n"
        "Ctrl+C): przebieg eksportu i wysyłki co CoIleSekundWymianaDanych sekund, do\n"
        "zatrzymania (SIGTERM).\n"
        "\n"
        "Przełączniki:\n";
    for (const TSwitch& entry : Switches()) {
        std::string line = "  " + std::string(entry.Shown);
        // Pads each shown switch to column 20, or by two blanks when it is longer: "  -n=NAZWA"
        // (10 characters) grows to 20, and "  -check[=OSTRZ,KRYT]" (21) grows to 23.
        line.resize(std::max<size_t>(line.size() + 2, 20), ' ');
        text += line + std::string(entry.Description) + "\n";
    }
    text += "\nKody wyjścia:\n";
    // The exit codes come from ExitStatusTexts, in the order of their values.
    for (const TExitStatusText& status : ExitStatusTexts()) {
        text += "  " + std::to_string(status.Status) + "  " + std::string(status.Meaning) + "\n";
    }
    text +=
        "\n"
        "-check kończy się kodami wtyczek monitorowania: 0 OK, 1 WARNING, 2 CRITICAL,\n"
        "3 UNKNOWN (także przy błędnym wierszu poleceń).\n";
    // The default home comes from DefaultInstanceHome, so the text shows the value for the
    // platform it runs on.
    text +=
        "\n"
        "Pliki w katalogu domowym instancji (-home=KATALOG, domyślnie " +
        DefaultInstanceHome() +
        "):\n"
        "  BrovikSrvNAZWA.conf           konfiguracja instancji (zapisuje ją okno -setup\n"
        "                                albo -config)\n"
        "  BrovikSrvNAZWA.state          wynik ostatniego przebiegu usługi (-status)\n"
        "  BrovikSrvNAZWA.lock           blokada: jeden proces na instancję\n"
        "  ServiceNAZWA_RRRR-MM-DD.log   dziennik usługi i -once (ServiceNAZWA.log przy\n"
        "                                ograniczeniu plików dziennika)\n"
        "  SrvKonfNAZWA.log              dziennik okna konfiguracji i -export\n"
        "  BrovikSrv.key                 klucz szyfrujący hasła konfiguracji\n"
        "  Keys/                         klucz prywatny SFTP (Private.ssl) i klucze serwerów\n";
    return text;
}

std::vector<TSwitchHelp> SwitchHelp() {
    std::vector<TSwitchHelp> help;
    for (const TSwitch& entry : Switches()) {
        // The first name is taken: "h" for the help row and "-version" for the version row.
        help.push_back({entry.Names.front(), entry.Shown, entry.Description});
    }
    return help;
}

std::string VersionText() {
    return "OstrelService " + TMExeVersion().FileVersion();
}

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    // Starts at 1 to skip the program name; argc of 1 gives an empty line.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

std::string ExtractInstanceName(const std::string& commandLine) {
    std::string name;
    // The first "-n=" anywhere counts, even inside another argument, and case matters: "/n=A" and
    // "-N=A" give no name.
    const size_t found = commandLine.find("-n=");
    if (found == std::string::npos) {
        return name;
    }
    for (size_t i = found + 3; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        // Because arguments are joined with blanks, the name ends with its argument; "-n=Shop
        // -once" gives "Shop", "-n=a-b" gives "a", and "-n=" alone gives an empty name.
        if (c == ' ' || c == '-') {
            break;
        }
        name += c;
    }
    return name;
}

// An empty name passes; "a/b", "a\\b" and "a..b" are each refused.
std::optional<std::string> InstanceNameProblem(const std::string& instanceName) {
    if (instanceName.find_first_of("/\\") != std::string::npos) {
        return "Nazwa instancji \"" + instanceName +
               "\" zawiera separator ścieżki i nie może być częścią nazwy pliku.";
    }
    if (instanceName.find("..") != std::string::npos) {
        return "Nazwa instancji \"" + instanceName +
               "\" zawiera \"..\" i nie może być częścią nazwy pliku.";
    }
    return std::nullopt;
}
