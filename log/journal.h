#pragma once
// Lines for systemd's journal with fields a machine filters on: OSTREL_INSTANCE on every
// line, OSTREL_EVENT on a line that reports an event (log/event_log.h names the kinds),
// OSTREL_PERIOD where an export period is meant. Windows has no journal.

#include <string>
#include <vector>

#include "platform/log_sink.h"

// Who writes the lines: SYSLOG_IDENTIFIER (the unit's, so that `journalctl -t` finds
// them beside the lines of stderr) and the instance (empty for the default one).
struct TJournalIdentity {
    std::string Identifier;
    std::string Instance;
};

// The fields of one line, each "NAME=value": MESSAGE, PRIORITY (the syslog priority of
// the level: SEVERE 3, WARNING 4, INFO 6, FINE and FINEST 7), SYSLOG_IDENTIFIER when
// known, OSTREL_INSTANCE, and OSTREL_EVENT and OSTREL_PERIOD when the event has them.
std::vector<std::string> JournalFields(int level, const std::string& text,
                                       const TJournalIdentity& identity, const TLogEvent& event);

// Sends one entry to the journal; false when journald did not take it (none runs, its
// socket cannot be reached; always on Windows).
bool SendToJournal(const std::vector<std::string>& fields);
