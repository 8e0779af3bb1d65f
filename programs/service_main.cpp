// OstrelService: parses the command line, then picks the mode: the service (or
// one pass with -once), the export of a range of days, the configuration window,
// the registration with Windows' service manager, or the usage text and version.
// -home=DIR names the instance home for all of them; root becomes the home's owner
// before any of them touches it.

#include <clocale>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/home_owner.h"
#include "platform/instance_home.h"
#include "platform/program_arguments.h"
#include "programs/setup_mode.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/headless_config.h"
#include "service/instance_status.h"
#include "service/manual_export.h"
#include "service/service_host.h"
#include "service/service_registration.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        const TParsedCommandLine parsed = ParseCommandLine(ProgramArguments(argc, argv));
        if (!parsed.Error.empty() && parsed.Options.CheckAsked) {
            // A monitoring system reads one line and the plugin's UNKNOWN.
            std::cout << CheckUsageLine(parsed.Error) << '\n';
            return kCheckUnknown;
        }
        if (!parsed.Error.empty()) {
            std::cerr << parsed.Error << "\n\n" << UsageText();
            return kExitUsage;
        }
        const TCommandLineOptions& options = parsed.Options;
        // Windows: without -home, the home -install recorded with the instance's service.
        SetInstanceHome(options.Home.empty() ? RecordedHome(options.InstanceName).value_or("")
                                             : options.Home);
        if (options.Mode != TRunMode::Help && options.Mode != TRunMode::Version) {
            if (const auto refused = BecomeHomeOwner(InstanceHome())) {
                if (options.Mode == TRunMode::Check) {
                    std::cout << CheckUsageLine(*refused) << '\n';
                    return kCheckUnknown;
                }
                std::cerr << *refused << '\n';
                return kExitUsage;
            }
        }
        switch (options.Mode) {
            case TRunMode::Help:
                std::cout << UsageText();
                return kExitAllSent;
            case TRunMode::Version:
                std::cout << VersionText() << '\n';
                return kExitAllSent;
            case TRunMode::Setup:
                return RunSetupMode(argv);
            case TRunMode::Config:
                return RunConfigCommand(options, std::cin, std::cout);
            case TRunMode::Test:
                return RunConnectionTestCommand(options, std::cout);
            case TRunMode::Status: {
                const int status = RunStatusCommand(options, std::cout);
                if (status == kExitBackOfficeSilent) {
                    // Its reading thread may still wait on the back office.
                    std::cout.flush();
                    std::_Exit(status);
                }
                return status;
            }
            case TRunMode::Check: {
                const int status = RunCheckCommand(options, std::cout);
                if (BackOfficeReadLeftRunning()) {
                    std::cout.flush();
                    std::_Exit(status);
                }
                return status;
            }
            case TRunMode::Export:
                return RunManualExportCommand(options, std::cout, std::cerr);
            case TRunMode::Install:
                return RunInstallCommand(options, std::cout, std::cerr);
            case TRunMode::Uninstall:
                return RunUninstallCommand(options, std::cout, std::cerr);
            case TRunMode::Msi:
                return RunMsiCommand(options, std::cout, std::cerr);
            case TRunMode::Service:
            case TRunMode::Once:
                return RunServiceApplication(options);
        }
        return kExitUsage;
    } catch (...) {
        std::cerr << CurrentExceptionText() << '\n';
        return kExitExportFailed;
    }
}
