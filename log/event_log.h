#pragma once
// Windows: the service's WARNING and SEVERE lines also go to the Application event log,
// with the service's name as their source (registered by -install, its one message
// "%1" compiled into the program). Elsewhere, and before a source is named, nothing.

#include <string>

// The source of the lines from now on; empty: none.
void SetEventLogSource(const std::string& source);

// One log line of `level` (platform/log_sink.h); only WARNING and SEVERE are reported.
void ReportToEventLog(int level, const std::string& text);
