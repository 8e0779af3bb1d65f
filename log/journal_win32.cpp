#include "log/journal.h"

// The Event Log takes the events there (log/event_log.h).
bool SendToJournal(const std::vector<std::string>&) {
    return false;
}
