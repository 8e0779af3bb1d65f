#pragma once
// -status: what an instance has done, read without the window and without
// disturbing a running service: the last exported day (Konfig), the files waiting
// for upload in the export folder, and the outcome of the service's last pass.

#include <iosfwd>
#include <string>

// Returns 0 when everything could be read, 1 when something could not (an
// unconfigured instance, an unreachable database or export folder), 2 for an
// unusable instance name.
int RunStatusCommand(const std::string& commandLine, std::ostream& out);
