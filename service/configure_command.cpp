/*
 * Builds the command that opens the configuration window, adding -n= only for a named instance.
 */
#include "service/configure_command.h"

std::string ConfigureCommand(const std::string& instanceName) {
    return instanceName.empty() ? "OstrelService -setup"
                                : "OstrelService -setup -n=" + instanceName;
}
