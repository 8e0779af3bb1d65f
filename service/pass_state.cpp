/*
 * Writes and reads the pass-state file as key=value lines, derives exit statuses and result texts
 * from a pass outcome, and works out which export periods still wait for upload. WritePassState
 * flattens free text to one line so that each value keeps its own line. ReadPassState takes the
 * lines in any order, ignores unknown keys, and needs only Czas and Wynik to accept the file.
 * WaitingPeriods merges the periods the previous state knew with those just released, and keeps
 * only those whose files are still in the folder.
 */
#include "service/pass_state.h"

#include <chrono>
#include <cstdio>
#include <sstream>

#include "config/srv_config.h"
#include "export/eksporter.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "service/exit_status.h"

std::string PassStateFileName(const std::string& instanceName) {
    return "BrovikSrv" + instanceName + ".state";
}

namespace {

// A line break inside a value would start a new key line when the file is read back, so each one
// becomes a space.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Only text that is wholly a non-negative integer is taken; everything else gives -1, the unknown
// mark. For example, "12" gives 12, while "12x" and "-3" give -1. The exception stoi throws on
// empty or overflowing text is caught with the same result.
void ReadCount(const std::string& value, int& count) {
    try {
        std::size_t used = 0;
        const int read = std::stoi(value, &used);
        count = used == value.size() && read >= 0 ? read : -1;
    } catch (...) {
        count = -1;
    }
}

// Counts seconds since the epoch as if the broken-down time were UTC, using the chrono civil
// calendar. The difference between the local and UTC forms of one instant then gives the zone
// offset.
long long SecondsOfDay(const std::tm& parts) {
    using namespace std::chrono;
    const sys_days day = year{parts.tm_year + 1900} / (parts.tm_mon + 1) / parts.tm_mday;
    return day.time_since_epoch().count() * 86400LL + parts.tm_hour * 3600LL + parts.tm_min * 60LL +
           parts.tm_sec;
}

std::string PeriodLines(const TPassState& state) {
    std::string lines;
    for (const auto& [stamp, period] : state.Periods) {
        lines += "Okres=" + stamp + " " + TdtTools::ToString(period.first, TdtTools::FormDate) +
                 " " + TdtTools::ToString(period.second, TdtTools::FormDate) + "\n";
    }
    return lines;
}

void ReadPeriod(const std::string& value, TPassState& state) {
    std::istringstream words(value);
    std::string stamp;
    std::string from;
    std::string to;
    TDateTime first = 0;
    TDateTime end = 0;
    // A line whose words or days do not parse is dropped without touching the other periods. When
    // a stamp repeats, the last line wins.
    if (words >> stamp >> from >> to && TdtTools::TryFromDatabaseText(from, first) &&
        TdtTools::TryFromDatabaseText(to, end)) {
        state.Periods[stamp] = {first, end};
    }
}

}  // namespace

void WritePassState(const std::string& path, const TPassState& state) {
    // Every count is written even when it is -1, and ReadCount turns that back into unknown. The
    // Okres lines come last, one line per period.
    ReplaceFileContent(
        path, "Czas=" + TdtTools::ToRegionalText(state.Time) +
                  "\nWynik=" + (state.Succeeded ? "1" : "0") + "\nOpis=" + OneLine(state.Text) +
                  "\nPoczatek=" + state.Started + "\nKoniec=" + state.Ended +
                  "\nKodWyjscia=" + std::to_string(state.ExitStatus) + "\nPierwszySevere=" +
                  OneLine(state.FirstSevere) + "\nWyslano=" + std::to_string(state.FilesSent) +
                  "\nPominietoNumerKasy=" + std::to_string(state.SkippedRegisterOver99) +
                  "\nPominietoZeroweIlosci=" + std::to_string(state.SkippedZeroQuantity) +
                  "\nTrwalyBlad=" + state.LastingFailure + "\n" + PeriodLines(state));
}

std::optional<TPassState> ReadPassState(const std::string& path) {
    std::string content;
    std::string problem;
    if (!ReadRegularFile(path, content, problem)) {
        // A missing or unreadable file gives nothing, the same as a malformed one.
        return std::nullopt;
    }
    std::istringstream file(content);
    TPassState state;
    bool timeRead = false;
    bool resultRead = false;
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        // Lines without '=' are skipped. Only the first '=' splits a line, so a value may itself
        // contain '='.
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "Czas") {
            timeRead = TdtTools::TryFromDatabaseText(value, state.Time);
        } else if (key == "Wynik") {
            // Wynik counts as read only when it is exactly 0 or 1. Any other value leaves
            // Succeeded false, and the file is rejected below.
            resultRead = value == "0" || value == "1";
            state.Succeeded = value == "1";
        } else if (key == "Opis") {
            state.Text = value;
        } else if (key == "Poczatek") {
            state.Started = value;
        } else if (key == "Koniec") {
            state.Ended = value;
        } else if (key == "KodWyjscia") {
            ReadCount(value, state.ExitStatus);
        } else if (key == "PierwszySevere") {
            state.FirstSevere = value;
        } else if (key == "Wyslano") {
            ReadCount(value, state.FilesSent);
        } else if (key == "PominietoNumerKasy") {
            ReadCount(value, state.SkippedRegisterOver99);
        } else if (key == "PominietoZeroweIlosci") {
            ReadCount(value, state.SkippedZeroQuantity);
        } else if (key == "TrwalyBlad") {
            state.LastingFailure = value;
        } else if (key == "Okres") {
            ReadPeriod(value, state);
        }
    }
    if (!timeRead || !resultRead) {
        return std::nullopt;
    }
    return state;
}

int PassExitStatus(const TPassOutcome& pass) {
    // A failed export gives the export-failed status whatever the file count. An export with
    // FilesWaiting 0 gives all sent, while 3 or -1 (unknown) gives files not sent.
    if (!pass.Exported) {
        return kExitExportFailed;
    }
    return pass.FilesWaiting == 0 ? kExitAllSent : kExitFilesNotSent;
}

std::string PassResultText(const TPassOutcome& pass) {
    std::string text = pass.Exported ? "eksport udany" : "eksport nieudany";
    // ExportedUntil is an exclusive end, so the last exported day shown is the day before it. A
    // value of zero or less leaves this part out.
    if (pass.ExportedUntil > 0) {
        text += ", wyeksportowano do dnia " +
                TdtTools::ToString(pass.ExportedUntil - 1, TdtTools::FormDate);
    }
    // A negative FilesWaiting is worded as an export folder that could not be read, instead of a
    // count.
    text += pass.FilesWaiting >= 0 ? ", plików do wysłania: " + std::to_string(pass.FilesWaiting)
                                   : ", nie odczytano katalogu eksportu";
    return text;
}

std::map<std::string, std::pair<TDateTime, TDateTime>> WaitingPeriods(
    const std::string& statePath, const std::vector<TPassOutcome::TReleased>& released,
    const std::string& directory) {
    std::map<std::string, std::pair<TDateTime, TDateTime>> periods;
    if (const auto previous = ReadPassState(statePath)) {
        periods = previous->Periods;
    }
    // A released period replaces the previous state's entry that has the same stamp.
    for (const auto& period : released) {
        periods[period.Stamp] = {period.From, period.To};
    }
    std::vector<std::string> files;
    try {
        files = ExportFilesIn(directory, kUploadPattern);
    } catch (...) {
        // When the folder cannot be listed, every known period is kept, since none of them can be
        // shown to be gone.
        return periods;
    }
    std::map<std::string, std::pair<TDateTime, TDateTime>> waiting;
    for (const std::string& file : files) {
        // The directory prefix is cut off so that only the file name is parsed. Files whose name
        // does not parse, or whose stamp is not among the known periods, are left out.
        const auto name = ParseExportFileName(file.substr(directory.size()));
        const auto found = name ? periods.find(name->Stamp) : periods.end();
        if (found != periods.end()) {
            waiting.insert(*found);
        }
    }
    return waiting;
}

std::string IsoLocalTime(std::time_t seconds) {
    std::tm local{};
    std::tm utc{};
    localtime_r(&seconds, &local);
    gmtime_r(&seconds, &utc);
    // For example, 06:00 local at UTC+1 is 05:00 UTC; the difference is 3600 s, or 60 minutes,
    // printed as +01:00. An offset of -330 minutes prints as -05:30.
    const long long offset = (SecondsOfDay(local) - SecondsOfDay(utc)) / 60;
    const long long minutes = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::string LastingFailureOf(const std::string& severeLine) {
    // The SSH server's refusal, and an FTP server's reply 530 (not logged in).
    if (severeLine.find("odrzucił logowanie") != std::string::npos ||
        severeLine.find(" 530 ") != std::string::npos ||
        severeLine.find(": 530") != std::string::npos) {
        return "login_refused";
    }
    if (severeLine.find("jest inny niż zapisany") != std::string::npos) {
        return "host_key_changed";
    }
    return {};
}
