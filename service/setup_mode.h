#pragma once
// -setup: the configuration window is a program of its own beside this one
// (OstrelServiceSetup), so the service links no window libraries. Windows has no
// window yet: there -config configures an instance.

#include <string>

inline constexpr char kSetupProgramName[] = "OstrelServiceSetup";

// Replaces this process with the window program, passing the same arguments. Returns
// only when that cannot be done, after saying why on stderr, with
// kExitSetupUnavailable.
int RunSetupMode(char** argv);

// The command that configures the instance, for the advice of an unconfigured worker:
// the window on Linux, -config on Windows.
std::string ConfigureCommand(const std::string& instanceName);
