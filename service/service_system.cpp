#include "service/service_system.h"

#include <ostream>

#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "service/service_registration.h"

namespace {

// Restarts 60 seconds after each of the first 2 failures, and the failure count resets after 86400
// seconds (24 * 60 * 60).
constexpr TRecoveryActions kRecovery{60, 2, 24 * 60 * 60};

// Writes nothing when there is no refusal, so successful calls leave `warnings` empty; a refusal
// "Access denied" becomes "WARNING: <what>: Access denied".
void Warn(std::ostream& warnings, const std::string& what,
          const std::optional<std::string>& refusal) {
    if (refusal) {
        warnings << "WARNING: " << what << ": " << *refusal << '\n';
    }
}

}  // namespace

std::optional<std::string> PrepareServiceHome(TServiceSystem& system, const std::string& home) {
    // An existing folder is accepted as it stands; its permissions are replaced later by
    // ApplyServiceSettings.
    if (system.FolderExists(home)) {
        return std::nullopt;
    }
    if (const auto refusal = system.CreateFolder(home)) {
        return "Nie udało się utworzyć katalogu domowego " + home + ": " + *refusal;
    }
    return std::nullopt;
}

void ApplyServiceSettings(TServiceSystem& system, const std::string& instanceName,
                          const std::string& home, const std::string& exePath,
                          std::ostream& warnings) {
    // Every setting below is keyed by the service name derived from the instance name, not by the
    // instance name itself.
    const std::string service = ServiceNameOf(instanceName);
    const std::string of = " usługi " + service;
    Warn(warnings, "nie ustawiono odzyskiwania po awarii" + of,
         system.SetRecovery(service, kRecovery));
    Warn(warnings, "nie ustawiono opóźnionego startu automatycznego" + of,
         system.SetDelayedAutoStart(service));
    Warn(warnings, "nie ustawiono identyfikatora SID" + of, system.SetUnrestrictedSid(service));
    Warn(warnings, "nie zapisano katalogu domowego w parametrach" + of,
         system.RecordHome(service, home));

    // Named with a trailing underscore because `system` is already the parameter.
    const TAccessRule system_{"SYSTEM", TAccessRight::FullControl};
    const TAccessRule administrators{"Administrators", TAccessRight::FullControl};
    // Only the home folder grants the service's own account anything, and only Modify; the files
    // protected below allow SYSTEM and Administrators alone.
    Warn(warnings, "nie ustawiono uprawnień katalogu domowego " + home,
         system.Protect(
             home, {system_, administrators, {"NT SERVICE\\" + service, TAccessRight::Modify}}));
    // Each file is protected only when it exists; a missing configuration or key file is skipped
    // without a warning.
    for (const std::string& name :
         {ConfigFileName(instanceName), std::string(kPasswordKeyFileName)}) {
        // Joined with '/', which relies on `home` having no trailing separator.
        const std::string path = home + "/" + name;
        if (system.FileExists(path)) {
            Warn(warnings, "nie ustawiono uprawnień pliku " + path,
                 system.Protect(path, {system_, administrators}));
        }
    }
    Warn(warnings, "nie zarejestrowano źródła dziennika zdarzeń " + service,
         system.AddEventSource(service, exePath));
}

void RemoveServiceSettings(TServiceSystem& system, const std::string& instanceName,
                           std::ostream& warnings) {
    const std::string service = ServiceNameOf(instanceName);
    // Uninstall removes only the Event Log source; the home folder, its files and the recorded
    // home are left in place.
    Warn(warnings, "nie usunięto źródła dziennika zdarzeń " + service,
         system.RemoveEventSource(service));
}
