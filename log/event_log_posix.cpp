#include "log/event_log.h"

// systemd's journal gets these lines instead (TSrvLog::SetStderrJournal, log/journal.h).
void SetEventLogSource(const std::string&) {}

void ReportToEventLog(int, const std::string&, const TLogEvent&) {}
