// OstrelServiceSetup: the configuration window of one instance. "OstrelService -setup"
// starts it with its own arguments (-n=NAME, -home=DIR).

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "service/command_line.h"
#include "setup/setup_application.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto problem = ApplyHomeSwitch(arguments)) {
        std::cerr << *problem << '\n';
        return 2;
    }
    return RunSetupApplication(argc, argv, JoinCommandLine(argc, argv));
}
