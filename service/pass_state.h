#pragma once
// The outcome of the service's last export pass, kept for -status in the file
// "BrovikSrv" + instance + ".state" beside the configuration: UTF-8 lines
// "Czas=YYYY-MM-DD HH:MM:SS", "Wynik=1" (or 0) and "Opis=" text, replaced as a whole
// after every pass, so a reader never sees half of it.

#include <optional>
#include <string>

#include "platform/date_time.h"

struct TPassOutcome;

struct TPassState {
    TDateTime Time = 0;
    bool Succeeded = false;
    std::string Text;
};

std::string PassStateFileName(const std::string& instanceName);

// Raises EMException when the file cannot be written.
void WritePassState(const std::string& path, const TPassState& state);
// Nothing when the file is missing or not of the form above.
std::optional<TPassState> ReadPassState(const std::string& path);

// What a pass did, in words: "eksport udany, wyeksportowano do dnia ..., plików do
// wysłania: N".
std::string PassResultText(const TPassOutcome& pass);
