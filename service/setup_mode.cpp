/*
 * Provides the -setup entry point. When built with OSTREL_HAVE_SETUP it passes the arguments to
 * the setup application; otherwise it explains on stderr and returns kExitSetupUnavailable.
 */
#include "service/setup_mode.h"

#include <iostream>

#include "service/exit_status.h"

#ifdef OSTREL_HAVE_SETUP
#include "setup/setup_application.h"
#endif

// Marked maybe_unused because the build without setup ignores all three parameters.
int RunSetupMode([[maybe_unused]] int argc, [[maybe_unused]] char** argv,
                 [[maybe_unused]] const std::string& commandLine) {
#ifdef OSTREL_HAVE_SETUP
    return RunSetupApplication(argc, argv, commandLine);
#else
    std::cerr << "Tryb konfiguracji (-setup) nie jest dostępny w tej wersji programu: "
                 "zbudowano ją bez okna konfiguracji.\n";
    return kExitSetupUnavailable;
#endif
}
