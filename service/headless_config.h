#pragma once
// Configuring an instance without the window:
//   -config                 prints the effective configuration (passwords as "*****");
//   -config KEY=VALUE ...   checks the values as the window's save does and writes the
//                           file as the window does; KEY alone reads the value from the
//                           standard input (keeps passwords off the command line);
//   -test                   runs the window's connection test on the stored settings.

#include <iosfwd>

struct TCommandLineOptions;

// The options' ConfigValues are the KEY=VALUE (or KEY) arguments. Returns an exit
// status (service/exit_status.h): kExitAllSent when the configuration was printed or
// saved, kExitUsage for a refused value (nothing is then written; a new password also
// when the key file cannot be used) or instance name, kExitNotConfigured when the
// configuration file is refused as what it is (a link, a FIFO, ...): nothing printed
// but why, nothing written.
int RunConfigCommand(const TCommandLineOptions& options, std::istream& in, std::ostream& out);

// Returns kExitAllSent when the server test succeeded, kExitServerTestFailed otherwise,
// also without connecting when the password the test needs is set and cannot be read;
// kExitNotConfigured when the configuration file is refused.
int RunConnectionTestCommand(const TCommandLineOptions& options, std::ostream& out);
