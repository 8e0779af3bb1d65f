#pragma once
// What -install and -uninstall ask of Windows beyond the service itself: recovery,
// delayed start, the service SID, the recorded home, the home's permissions and the
// Event Log source. Behind an interface, so that tests see what is asked for; the
// program uses WindowsServiceSystem() (service_system_win32.cpp).

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

enum class TAccessRight { FullControl, Modify, Read };

// One allowing entry of an access list: "SYSTEM", "Administrators" or a service's
// account "NT SERVICE\NAME".
struct TAccessRule {
    std::string Account;
    TAccessRight Right;
    bool operator==(const TAccessRule&) const = default;
};

// Restarts after RestartDelaySeconds on each of the first RestartCount failures;
// the count of failures starts again after ResetPeriodSeconds without one.
struct TRecoveryActions {
    int RestartDelaySeconds = 0;
    int RestartCount = 0;
    int ResetPeriodSeconds = 0;
    bool operator==(const TRecoveryActions&) const = default;
};

// Every call returns why the system refused, or nothing when it did what was asked.
class TServiceSystem {
public:
    virtual ~TServiceSystem() = default;

    virtual std::optional<std::string> SetRecovery(const std::string& service,
                                                   const TRecoveryActions& actions) = 0;
    virtual std::optional<std::string> SetDelayedAutoStart(const std::string& service) = 0;
    virtual std::optional<std::string> SetUnrestrictedSid(const std::string& service) = 0;
    // The home in the service's Parameters key ("Home").
    virtual std::optional<std::string> RecordHome(const std::string& service,
                                                  const std::string& home) = 0;

    virtual bool FolderExists(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual std::optional<std::string> CreateFolder(const std::string& path) = 0;
    // Replaces the access list of a file or folder by `rules` alone, nothing inherited
    // from above; a folder's rules also apply to what is created in it.
    virtual std::optional<std::string> Protect(const std::string& path,
                                               const std::vector<TAccessRule>& rules) = 0;

    // The Application log's source named after the service, its messages in `messageFile`.
    virtual std::optional<std::string> AddEventSource(const std::string& service,
                                                      const std::string& messageFile) = 0;
    virtual std::optional<std::string> RemoveEventSource(const std::string& service) = 0;
};

// The system's own; Windows only.
TServiceSystem& WindowsServiceSystem();

// Before the service is registered: the home (no trailing '/') is created when
// missing. Returns the refusal: without a home the service cannot start.
std::optional<std::string> PrepareServiceHome(TServiceSystem& system, const std::string& home);

// After the service is registered: recovery (a restart after a minute on the first
// two failures, reset after a day), delayed automatic start, an unrestricted service
// SID, the recorded home, the home's permissions (SYSTEM and Administrators full
// control, the service's SID modify) and those of the configuration and key file
// (SYSTEM and Administrators only), the Event Log source with `exePath` as its
// message file. A refused setting is a "WARNING: " line on `warnings`, not a failure.
void ApplyServiceSettings(TServiceSystem& system, const std::string& instanceName,
                          const std::string& home, const std::string& exePath,
                          std::ostream& warnings);

// After the service is removed: its Event Log source; a refusal is a WARNING line.
void RemoveServiceSettings(TServiceSystem& system, const std::string& instanceName,
                           std::ostream& warnings);
