#include "log/event_log.h"

// systemd's journal gets these lines from stderr instead (TSrvLog::SetStderrJournal).
void SetEventLogSource(const std::string&) {}

void ReportToEventLog(int, const std::string&) {}
