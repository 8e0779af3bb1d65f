#pragma once
// The outcome of the service's last export pass, kept for -status in the file
// "BrovikSrv" + instance + ".state" beside the configuration: UTF-8 lines
// "Czas=YYYY-MM-DD HH:MM:SS", "Wynik=1" (or 0) and "Opis=" text, then the pass's facts
// (start and end, exit status, first SEVERE line, files sent, lines skipped, a failure
// that lasts), replaced as a whole after every pass, so a reader never sees half of it.
// A file written before the facts were kept reads with them unknown.

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/eksporter.h"
#include "platform/date_time.h"

struct TPassState {
    TDateTime Time = 0;
    bool Succeeded = false;
    std::string Text;
    // Start and end as ISO 8601 local time with offset; empty when unknown.
    std::string Started = {};
    std::string Ended = {};
    // The exit status -once gives for such a pass; -1 unknown.
    int ExitStatus = -1;
    // The text of the pass's first SEVERE line; empty when none.
    std::string FirstSevere = {};
    // Counts of the pass; -1 unknown.
    int FilesSent = -1;
    int SkippedRegisterOver99 = -1;
    int SkippedZeroQuantity = -1;
    // A failure that the next pass meets again unless someone acts (LastingFailureOf).
    std::string LastingFailure = {};
    // The periods of files waiting for upload, by the files' stamp: the first day and the
    // end (exclusive). Lines "Okres=STAMP RRRR-MM-DD RRRR-MM-DD".
    std::map<std::string, std::pair<TDateTime, TDateTime>> Periods = {};
};

std::string PassStateFileName(const std::string& instanceName);

// Raises EMException when the file cannot be written.
void WritePassState(const std::string& path, const TPassState& state);
// Nothing when the file is missing or not of the form above.
std::optional<TPassState> ReadPassState(const std::string& path);

// The periods of the files that wait in the export folder `directory` (ending in '/'):
// those the state at `statePath` knew and those the pass released, by stamp. When the
// folder cannot be read, all of them.
std::map<std::string, std::pair<TDateTime, TDateTime>> WaitingPeriods(
    const std::string& statePath, const std::vector<TPassOutcome::TReleased>& released,
    const std::string& directory);

// `seconds` as local time in ISO 8601 with the offset: "2026-03-01T06:00:00+01:00".
std::string IsoLocalTime(std::time_t seconds);

// Failures a SEVERE line reports that do not pass by themselves: "login_refused" (the
// FTP or SSH server refused the login) or "host_key_changed"; empty for the others.
std::string LastingFailureOf(const std::string& severeLine);

// The exit status -once gives for the pass: all sent, files not sent, or export failed.
int PassExitStatus(const TPassOutcome& pass);

// What a pass did, in words: "eksport udany, wyeksportowano do dnia ..., plików do
// wysłania: N".
std::string PassResultText(const TPassOutcome& pass);
