/*
 * Stands in for service registration outside Windows: every command writes to err how to use
 * systemd's template unit instead and returns the usage status, and no home is ever recorded.
 */
#include "service/service_registration.h"

#include <ostream>

#include "service/command_line.h"
#include "service/exit_status.h"

namespace {

int RefuseOutsideWindows(const TCommandLineOptions& options, const std::string& shown,
                         std::ostream& err) {
    // Without -n= the unit shows the placeholder NAZWA; with -n=A it is OstrelSrv@A.
    const std::string unit =
        "OstrelSrv@" + (options.InstanceName.empty() ? "NAZWA" : options.InstanceName);
    err << "Przełącznik " << shown
        << " rejestruje usługę w systemie Windows. W systemie Linux usługę instancji "
           "włącza i wyłącza systemd: systemctl enable --now "
        << unit << " albo systemctl disable --now " << unit << ".\n";
    return kExitUsage;
}

}  // namespace

int RunInstallCommand(const TCommandLineOptions& options, std::ostream&, std::ostream& err) {
    return RefuseOutsideWindows(options, "-install", err);
}

int RunUninstallCommand(const TCommandLineOptions& options, std::ostream&, std::ostream& err) {
    return RefuseOutsideWindows(options, "-uninstall", err);
}

int RunMsiCommand(const TCommandLineOptions& options, std::ostream&, std::ostream& err) {
    return RefuseOutsideWindows(options, "-msi=", err);
}

// No home is ever recorded here, so callers fall back to their own default.
std::optional<std::string> RecordedHome(const std::string&) {
    return std::nullopt;
}
