/*
 * Claims an instance's lock file without waiting and turns the outcome into a TInstanceClaim:
 * either the held lock, or a busy flag and one problem line that names the instance.
 */
#include "config/instance_claim.h"

#include "config/srv_config.h"
#include "platform/exceptions.h"

namespace {

std::string InstanceLabel(const std::string& instanceName) {
    return instanceName.empty() ? "Instancja bez nazwy (OstrelSrv)"
                                : "Instancja " + instanceName + " (OstrelSrv" + instanceName + ")";
}

}  // namespace

std::string InstanceLockPath(const std::string& instanceName) {
    // A default-constructed TSrvConfig is made only for its Directory.
    TSrvConfig config;
    return config.Directory + "BrovikSrv" + instanceName + ".lock";
}

TInstanceClaim ClaimInstance(const std::string& instanceName) {
    TInstanceClaim claim;
    const std::string path = InstanceLockPath(instanceName);
    try {
        auto lock = std::make_unique<TInstanceLock>();
        if (lock->TryAcquire(path)) {
            claim.Lock = std::move(lock);
            return claim;
        }
        claim.Busy = true;
        const std::string holder =
            lock->HolderPid() > 0 ? "proces " + std::to_string(lock->HolderPid()) : "inny proces";
        claim.Problem = InstanceLabel(instanceName) + " jest zajęta: pracuje już " + holder +
                        " (blokada " + path + "). Ten proces nie rozpoczyna pracy.";
    } catch (...) {
        claim.Problem = InstanceLabel(instanceName) +
                        ": nie można założyć blokady instancji: " + CurrentExceptionLine();
    }
    return claim;
}
