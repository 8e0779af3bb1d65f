// OstrelService: -setup opens the configuration window, -export=FROM..TO exports
// a range of days by hand, anything else runs the service (-once: one pass).
// -home=DIR names the instance home for every mode.

#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "service/command_line.h"
#include "service/manual_export.h"
#include "service/service_host.h"
#include "service/setup_mode.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const std::string commandLine = JoinCommandLine(argc, argv);
        if (const auto problem = ApplyHomeSwitch(arguments)) {
            std::cerr << *problem << '\n';
            return 2;
        }
        if (FindCmdLineSwitch(arguments, "setup")) {
            return RunSetupMode(argv);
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
