// OstrelService: -setup opens the configuration window, -config prints or sets the
// configuration, -test tries the server settings, -status tells what the instance
// has done, -export=FROM..TO exports a range of days by hand, anything else runs the
// service (-once: one pass).

#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "service/command_line.h"
#include "service/headless_config.h"
#include "service/instance_status.h"
#include "service/manual_export.h"
#include "service/service_host.h"
#include "service/setup_mode.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const std::string commandLine = JoinCommandLine(argc, argv);
        if (FindCmdLineSwitch(arguments, "setup")) {
            return RunSetupMode(argc, argv, commandLine);
        }
        if (FindCmdLineSwitch(arguments, "config")) {
            return RunConfigCommand(commandLine, ConfigAssignments(arguments), std::cin,
                                    std::cout);
        }
        if (FindCmdLineSwitch(arguments, "test")) {
            return RunConnectionTestCommand(commandLine, std::cout);
        }
        if (FindCmdLineSwitch(arguments, "status")) {
            return RunStatusCommand(commandLine, std::cout);
        }
        if (const auto range = FindCmdLineValue(arguments, "export")) {
            return RunManualExportCommand(commandLine, *range, std::cout);
        }
        return RunServiceApplication(commandLine, FindCmdLineSwitch(arguments, "once"));
    } catch (...) {
        std::cerr << CurrentExceptionText() << '\n';
        return 1;
    }
}
