#pragma once
// -export=YYYY-MM-DD..YYYY-MM-DD: the export of a range of days by hand, as the
// setup window's export button does it (its own session and log, one explicit
// period, Konfig neither read nor written, no stop), with the outcome printed.

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "platform/date_time.h"

// The two days of "YYYY-MM-DD..YYYY-MM-DD", or nothing when the text is not that.
std::optional<std::pair<TDateTime, TDateTime>> ParseDayRange(const std::string& text);

// Runs the export for the instance named in the command line; prints the outcome to
// `out`. Returns 0 when the export succeeded, non-zero otherwise.
int RunManualExportCommand(const std::string& commandLine, const std::string& range,
                           std::ostream& out);
