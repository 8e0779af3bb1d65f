// OstrelServiceSetup: the configuration window of one instance. "OstrelService -setup"
// starts it with its own arguments (-n=NAME, -home=DIR).

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "platform/home_owner.h"
#include "platform/instance_home.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "setup/setup_application.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const TParsedCommandLine parsed =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Error.empty()) {
        std::cerr << parsed.Error << "\n\n" << UsageText();
        return kExitUsage;
    }
    SetInstanceHome(parsed.Options.Home);
    // Root becomes the home's owner before the window shows anything.
    if (const auto refused = BecomeHomeOwner(InstanceHome())) {
        std::cerr << *refused << '\n';
        return kExitUsage;
    }
    return RunSetupApplication(argc, argv, parsed.Options.CommandLine);
}
