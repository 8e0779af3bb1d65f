#include "service/systemd.h"

// Windows' service manager gets its states from the host (SetServiceStatus); it
// has no status text to send, and tells a shutdown apart by its own control code.

void NotifyServiceManager(const std::string&) {}

bool SystemIsGoingDown() {
    return false;
}

// The service control manager has no watchdog.
std::optional<std::chrono::microseconds> WatchdogInterval() {
    return std::nullopt;
}
