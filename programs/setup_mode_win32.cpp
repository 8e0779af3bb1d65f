/*
 * Windows counterpart: opens the configuration window in this process, passing it the joined
 * command line.
 */
#include "programs/setup_mode.h"

#include "platform/program_arguments.h"
#include "service/command_line.h"
#include "setup/win32/setup_window.h"

int RunSetupMode(char** argv) {
    int argc = 0;
    // argv is null-terminated, as main receives it, so counting stops at the first null pointer.
    while (argv[argc] != nullptr) {
        ++argc;
    }
    const TParsedCommandLine parsed = ParseCommandLine(ProgramArguments(argc, argv));
    return RunSetupWindow(parsed.Options.CommandLine);
}
