#pragma once
// -status: what an instance has done, read without the window and without
// disturbing a running service: the last exported day (Konfig), the files waiting
// for upload in the export folder, and the outcome of the service's last pass; for
// people as text, for programs as one JSON object (-status=json), and for monitoring
// systems as one plugin line with its exit status (-check).

#include <iosfwd>
#include <string>

struct TCommandLineOptions;

// Returns an exit status (service/exit_status.h): kExitAllSent when everything could
// be read, kExitExportFailed when the database or the export folder could not be,
// kExitBackOfficeSilent when the database did not answer within the short limits
// (StatusDatabaseLimits; the rest is printed all the same), kExitNotConfigured, or
// kExitUsage for an unusable instance name. With kExitBackOfficeSilent a thread may still
// wait on the back office: the process must end without waiting for it (std::_Exit).
// options.StatusJson prints the same facts as one line of JSON.
int RunStatusCommand(const TCommandLineOptions& options, std::ostream& out);

// The exit statuses of -check, those of monitoring plugins.
enum TCheckStatus : int { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };

// One line "OSTREL STATE - text | perfdata" from the same facts as -status, judged by
// the thresholds of the options; returns its TCheckStatus.
int RunCheckCommand(const TCommandLineOptions& options, std::ostream& out);

// The UNKNOWN line for a command line that -check cannot run with.
std::string CheckUsageLine(const std::string& problem);

// Whether a read of the back office was left waiting past the short limit: the
// process must then end without waiting for it (std::_Exit).
bool BackOfficeReadLeftRunning();
