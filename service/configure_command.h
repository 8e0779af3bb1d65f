#pragma once
// The advice of an unconfigured worker names the command that opens the configuration
// window.

#include <string>

// The command that configures the instance: "OstrelService -setup", with -n=NAME for a
// named instance.
std::string ConfigureCommand(const std::string& instanceName);
