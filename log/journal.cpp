/*
 * Builds the field list of one journal entry; there are at most six fields, hence the reserve.
 */
#include "log/journal.h"

#include "log/event_log.h"

std::vector<std::string> JournalFields(int level, const std::string& text,
                                       const TJournalIdentity& identity, const TLogEvent& event) {
    // The table is indexed by the level itself, so it follows the levels' numeric order and
    // matches the one in WriteStderrLine. A level outside SEVERE..FINEST gets 6.
    static constexpr char kPriority[] = {'3', '4', '6', '7', '7'};
    std::vector<std::string> fields;
    fields.reserve(6);
    fields.push_back("MESSAGE=" + text);
    fields.push_back(std::string("PRIORITY=") +
                     (level >= SEVERE && level <= FINEST ? kPriority[level] : '6'));
    if (!identity.Identifier.empty()) {
        fields.push_back("SYSLOG_IDENTIFIER=" + identity.Identifier);
    }
    fields.push_back("OSTREL_INSTANCE=" + identity.Instance);
    if (event.Kind != TEventKind::None) {
        fields.push_back(std::string("OSTREL_EVENT=") + EventName(event.Kind));
    }
    if (!event.Period.empty()) {
        fields.push_back("OSTREL_PERIOD=" + event.Period);
    }
    return fields;
}
