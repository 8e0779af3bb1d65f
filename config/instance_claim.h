#pragma once
// One process per instance: the lock file BrovikSrv<instance>.lock beside the
// configuration, claimed by the service, -once, -export and the window's export.

#include <memory>
#include <string>

#include "platform/instance_lock.h"

// Directory of the configuration + "BrovikSrv" + instance + ".lock".
std::string InstanceLockPath(const std::string& instanceName);

struct TInstanceClaim {
    // Holds the lock when the claim succeeded, else null.
    std::unique_ptr<TInstanceLock> Lock;
    // Another process of the instance holds the lock.
    bool Busy = false;
    // Why the claim failed, one line for stderr, the log and a message box.
    std::string Problem;
};

// Takes the instance's lock without waiting. Never throws.
TInstanceClaim ClaimInstance(const std::string& instanceName);
