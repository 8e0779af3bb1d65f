#pragma once
// -install, -uninstall and -msi=: the service of an instance registered with Windows'
// service manager and removed from it. Linux has systemd's template unit instead:
// there both say so and end with the usage status.

#include <iosfwd>
#include <optional>
#include <string>

struct TCommandLineOptions;

// "OstrelSrv" + the instance name.
std::string ServiceNameOf(const std::string& instanceName);

// "Usługa Brovik", with the instance name in parentheses when there is one: the
// manager refuses two services with one display name.
std::string ServiceDisplayNameOf(const std::string& instanceName);

// The description the manager shows beside the service.
std::string ServiceDescriptionOf(const std::string& instanceName);

// The manager's command line of the service: the quoted program, -n= and, when the
// home was given, the quoted -home=. Check RegistrationProblem first.
std::string ServiceCommandLineOf(const std::string& exePath, const std::string& instanceName,
                                 const std::string& home);

// Why the instance name or the home cannot go into the manager's command line, or
// nothing: on top of the rules for every instance name, no quote (it would end the
// argument), no '%' (the manager expands %NAME%) and no control character.
std::optional<std::string> RegistrationProblem(const std::string& instanceName,
                                               const std::string& home);

// The home -install recorded with the instance's service (Windows), which every command
// given -n= without -home uses; nothing when none is recorded (and outside Windows).
std::optional<std::string> RecordedHome(const std::string& instanceName);

// All three return an exit status of service/exit_status.h. -install also creates the
// home when missing and gives the service the settings of service/service_system.h.
int RunInstallCommand(const TCommandLineOptions& options, std::ostream& out, std::ostream& err);
int RunUninstallCommand(const TCommandLineOptions& options, std::ostream& out, std::ostream& err);
// -msi=stop|start|remove over every service registered with this program's file: stop
// marks those that ran (Parameters "RestartAfterUpgrade") and start starts them again,
// so that an upgrade keeps them running; remove uninstalls them all.
int RunMsiCommand(const TCommandLineOptions& options, std::ostream& out, std::ostream& err);
