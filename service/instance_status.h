#pragma once
// -status: what an instance has done, read without the window and without
// disturbing a running service: the last exported day (Konfig), the files waiting
// for upload in the export folder, and the outcome of the service's last pass.

#include <iosfwd>

struct TCommandLineOptions;

// Returns an exit status (service/exit_status.h): kExitAllSent when everything could
// be read, kExitExportFailed when the database or the export folder could not be,
// kExitBackOfficeSilent when the database did not answer within the short limits
// (StatusDatabaseLimits; the rest is printed all the same), kExitNotConfigured, or
// kExitUsage for an unusable instance name. With kExitBackOfficeSilent a thread may still
// wait on the back office: the process must end without waiting for it (std::_Exit).
int RunStatusCommand(const TCommandLineOptions& options, std::ostream& out);
