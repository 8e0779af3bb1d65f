#include "log/journal.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstdlib>
#include <string_view>

bool SendToJournal(const std::vector<std::string>& fields) {
#ifdef OSTREL_TEST_HOOKS
    // Tests that take a file for the journal's stream keep their lines off the machine's
    // journal: with OSTREL_TEST_JOURNAL=stderr journald "does not take" them.
    if (const char* where = std::getenv("OSTREL_TEST_JOURNAL");
        where != nullptr && std::string_view(where) == "stderr") {
        return false;
    }
#endif
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const std::string& field : fields) {
        parts.push_back({const_cast<char*>(field.data()), field.size()});
    }
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0;
}
