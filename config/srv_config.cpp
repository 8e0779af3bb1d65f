/*
 * Reads and writes one instance's configuration store. Read turns each Windows-1250 line into
 * UTF-8 and drops what follows "#". It splits the line at its first "=" and sends NazwaPolaczenia,
 * Uzytkownik and LogLevel to fields, every other key into Parameters. Write checks every key and
 * value with ValueProblem and converts the whole text to Windows-1250 before touching any file. It
 * then writes a replacement file, copies the previous content to "_old" and renames. refusal_ is
 * set by Read and used by NotReadReason, so NotReadReason describes the most recent Read.
 */
#include "config/srv_config.h"

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/instance_home.h"
#include "platform/konwersja.h"
#include "platform/text_file.h"
#include "platform/text_tools.h"

namespace {

// The code Write puts in the EMException it raises for a value ValueProblem refuses.
constexpr int kConfigErrorCode = 40;

}  // namespace

bool IsSecretKey(const std::string& key) {
    for (const auto secret : kSecretKeys) {
        if (key == secret) {
            return true;
        }
    }
    return false;
}

bool IsFlagOn(const TSrvConfig& config, std::string_view key) {
    std::string value;
    if (const auto found = config.Parameters.find(std::string(key));
        found != config.Parameters.end()) {
        value = found->second;
    }
    // A stored empty value counts as missing and takes the schema default; a key with no schema
    // row stays empty and reads as off, since an empty text is no whole number.
    if (value.empty()) {
        if (const TKeySchema* row = FindKeySchema(key)) {
            value = row->Default;
        }
    }
    int number = 0;
    return ParseWholeNumber(value, number) && number != 0;
}

std::string ConfigFileName(const std::string& instanceName) {
    return "BrovikSrv" + instanceName + ".conf";
}

// Directory always ends in '/', so FilePath can simply append FileName; an empty home becomes "/".
TSrvConfig::TSrvConfig() : Directory(InstanceHome()) {
    if (Directory.empty() || Directory.back() != '/') {
        Directory += '/';
    }
}

void TSrvConfig::SetServiceDefaults() {
    for (const TKeySchema& row : kConfigSchema) {
        // Rows with a Field are skipped: their values live in the members, not in Parameters.
        if (!row.Field) {
            Parameters[std::string(row.Name)] = std::string(row.Default);
        }
    }
}

bool TSrvConfig::Read(TLogSink* log) {
    const std::string path = FilePath();
    // Cleared first, so after a successful Read or a missing file NotReadReason reports no stale
    // refusal.
    refusal_.clear();
    std::string content;
    std::string problem;
    if (FileName.empty() || !ReadRegularFile(path, content, problem)) {
        // Anything but nothing at all stands there: say what it is, not that it is missing.
        if (!FileName.empty() && errno != ENOENT) {
            refusal_ = problem;
            WriteTo(log, SEVERE, NotReadReason(true), {TEventKind::ConfigurationRefused});
        } else {
            WriteTo(log, SEVERE, "Brak pliku konfiguracyjnego: " + path);
        }
        return false;
    }

    bool logLevelRead = false;
    int logLevel = 0;
    int lineNumber = 0;
    // lineNumber starts at 1 for the first line and is used only in the warning text.
    for (const std::string& rawBytes : TxTools::Split(content, '\n')) {
        ++lineNumber;
        // A byte that Windows-1250 leaves undefined spoils its line only.
        bool replaced = false;
        const std::string rawLine =
            TTarvaKonwersja::Windows1250ToUtf8Replacing(rawBytes, &replaced);
        if (replaced) {
            WriteTo(log, WARNING,
                    "Wiersz " + std::to_string(lineNumber) + " pliku konfiguracyjnego " + path +
                        " zawiera bajty spoza strony kodowej Windows-1250; odczytano je jako "
                        "znak \xEF\xBF\xBD.");
        }
        std::string line = TxTools::Trim(rawLine);
        if (const auto hash = line.find('#'); hash != std::string::npos) {
            line = TxTools::Trim(line.substr(0, hash));
        }
        if (line.empty()) {
            continue;
        }
        // Lines without "=" are skipped; the value is cut from the line itself rather than from
        // fields[1], so "A=b=c" stores "b=c" under "A".
        const auto fields = TxTools::Split(line, '=');
        if (fields.size() < 2) {
            continue;
        }
        const std::string key = TxTools::Trim(fields[0]);
        const std::string value = line.substr(std::min(line.size(), key.size() + 1));
        // A line such as "Key=" sets nothing, so any earlier value of that key is kept.
        if (key.empty() || value.empty()) {
            continue;
        }
        if (log != nullptr) {
            // Only the logged copy is masked and has "|" turned into spaces; the stored value is
            // unchanged.
            std::string shown = IsSecretKey(key) ? kSecretMask : value;
            for (char& c : shown) {
                if (c == '|') {
                    c = ' ';
                }
            }
            log->Write(INFO, "Odczytano parametr: " + key + " - " + shown);
        }
        if (key == "NazwaPolaczenia") {
            NazwaPolaczenia = value;
        } else if (key == "Uzytkownik") {
            Uzytkownik = value;
        } else if (key == "LogLevel") {
            logLevelRead = true;
            // An unreadable LogLevel becomes FINE, which is applied only by the range check after
            // the loop.
            if (!ParseWholeNumber(value, logLevel)) {
                logLevel = FINE;
            }
        } else {
            Parameters[key] = value;
        }
    }

    // A level outside SEVERE..FINEST leaves both LogLevel and the log's level as they were.
    if (logLevelRead && logLevel >= SEVERE && logLevel <= FINEST) {
        LogLevel = logLevel;
        if (log != nullptr) {
            log->SetLevel(logLevel);
        }
    }
    // Read clears neither field, so values set before this call also count towards true.
    return !NazwaPolaczenia.empty() && !Uzytkownik.empty();
}

std::string TSrvConfig::NotReadReason(bool capital) const {
    const std::string path = FilePath();
    // A refusal comes first; otherwise the file is tested again with PathExists. A file that
    // exists can only have failed for lacking one of the two fields.
    std::string text = !refusal_.empty()
                           ? "nie można użyć pliku konfiguracyjnego " + path + ": " + refusal_
                       : FileName.empty() || !PathExists(path)
                           ? "brak pliku konfiguracyjnego " + path
                           : "w pliku " + path + " brak NazwaPolaczenia lub Uzytkownik";
    // Each of the three texts starts with an ASCII letter, so raising its first byte is enough.
    if (capital) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string TSrvConfig::GetStr(const std::string& key) const {
    const auto found = Parameters.find(key);
    return found == Parameters.end() ? std::string() : found->second;
}

int TSrvConfig::GetInt(const std::string& key) const {
    int value = 0;
    // A stored "-1" also gives -1, so callers cannot tell it apart from a missing or non-numeric
    // value.
    return ParseWholeNumber(GetStr(key), value) ? value : -1;
}

void TSrvConfig::Set(std::string_view key, const std::string& value) {
    Parameters[std::string(key)] = value;
}

std::optional<std::string> TSrvConfig::ValueProblem(const std::string& key,
                                                    const std::string& value) {
    const auto named = [](char c) -> std::string {
        return c == '#' ? "\"#\"" : c == '\r' ? "CR (powrót karetki)" : "LF (nowy wiersz)";
    };
    // "=" is refused only in keys: Read splits at the first "=", so a value may contain more of
    // them.
    if (key.empty() || key.find_first_of("=#\r\n") != std::string::npos) {
        return "Nazwa parametru \"" + key +
               "\" jest pusta albo zawiera znak \"=\", \"#\", CR lub "
               "LF; plik konfiguracyjny nie może jej zapisać.";
    }
    if (const auto bad = value.find_first_of("#\r\n"); bad != std::string::npos) {
        return "Wartość parametru " + key + " zawiera znak " + named(value[bad]) +
               ", którego plik konfiguracyjny nie może zapisać (\"#\" zaczyna komentarz, CR i LF "
               "kończą wiersz). Nie zapisano konfiguracji.";
    }
    return std::nullopt;
}

std::optional<std::string> TSrvConfig::FirstValueProblem() const {
    if (auto problem = ValueProblem("NazwaPolaczenia", NazwaPolaczenia)) {
        return problem;
    }
    if (auto problem = ValueProblem("Uzytkownik", Uzytkownik)) {
        return problem;
    }
    // Map order, so with several bad entries the one whose key sorts first is reported.
    for (const auto& [key, value] : Parameters) {
        if (auto problem = ValueProblem(key, value)) {
            return problem;
        }
    }
    return std::nullopt;
}

void TSrvConfig::Write() const {
    const std::string path = FilePath();

    // Checked before any file is touched: such a value would be cut or add keys.
    if (const auto problem = FirstValueProblem()) {
        throw EMException(kConfigErrorCode, "Błędna wartość konfiguracji", *problem);
    }

    // Converted before any file is touched: a character Windows-1250 cannot hold
    // leaves the file as it was.
    std::string content = TTarvaKonwersja::Utf8ToWindows1250(
        "NazwaPolaczenia=" + NazwaPolaczenia + "\r\n" + "Uzytkownik=" + Uzytkownik + "\r\n" +
        "LogLevel=" + std::to_string(LogLevel) + "\r\n");
    // The file orders keys by their Windows-1250 bytes; for keys with Polish letters
    // that differs from the UTF-8 order of the map.
    std::vector<std::pair<std::string, std::string>> entries;  // key, rest of the line
    entries.reserve(Parameters.size());
    for (const auto& [key, value] : Parameters) {
        entries.emplace_back(TTarvaKonwersja::Utf8ToWindows1250(key),
                             TTarvaKonwersja::Utf8ToWindows1250("=" + value + "\r\n"));
    }
    // Sorted by the converted key bytes, so the file's order can differ from the map's UTF-8
    // order.
    std::ranges::sort(entries, {}, &std::pair<std::string, std::string>::first);
    for (const auto& [key, rest] : entries) {
        content += key + rest;
    }

    // The complete new content goes to a temporary file first; the file at path stays untouched
    // until the rename.
    TReplacementFile temporary(path);
    temporary.WriteAllAndClose(content);

    // The previous file is copied, never linked: a file with two names is refused when
    // read. One that cannot be read as a regular file (a link, a FIFO) is not kept, and,
    // as ever, a copy that cannot be written does not stop the save.
    std::string previous;
    std::string problem;
    if (ReadRegularFile(path, previous, problem)) {
        try {
            ReplaceFileContent(path + "_old", previous);
        } catch (const EMException&) {
        }
    }
    // Renamed only after the copy is made, so "_old" holds the content this rename replaces.
    temporary.RenameTo(path);
    SyncDirectoryOf(path);
}
