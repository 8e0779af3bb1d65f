#pragma once
// What the service tells systemd, and what it asks it.

#include <chrono>
#include <optional>
#include <string>

// Sends one notification such as "READY=1\nSTATUS=..." to the service manager;
// does nothing when the process was not started by it (no NOTIFY_SOCKET).
void NotifyServiceManager(const std::string& state);

// True while systemd takes the whole machine down ("stopping" is the system
// state that `systemctl is-system-running` prints then). Asks the manager over
// its private socket (root) or the system bus, with a short time limit; any
// failure to ask answers false, so a SIGTERM is then handled as a plain stop.
bool SystemIsGoingDown();

// The interval within which the service manager wants "WATCHDOG=1" from this process
// (WatchdogSec= of the unit); nothing when it wants none.
std::optional<std::chrono::microseconds> WatchdogInterval();
