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

struct TCommandLineOptions;

// Runs the export of the options' days for their instance; prints the outcome to
// `out` and failures to `err`. Returns an exit status (service/exit_status.h).
int RunManualExportCommand(const TCommandLineOptions& options, std::ostream& out,
                           std::ostream& err);
