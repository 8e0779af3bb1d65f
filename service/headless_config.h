#pragma once
// Configuring an instance without the window:
//   -config                 prints the effective configuration (passwords as "*****");
//   -config KEY=VALUE ...   checks the values as the window's save does and writes the
//                           file as the window does; KEY alone reads the value from the
//                           standard input (keeps passwords off the command line);
//   -test                   runs the window's connection test on the stored settings.

#include <iosfwd>
#include <string>
#include <vector>

// The arguments that are no switches (do not start with '-' or '/').
std::vector<std::string> ConfigAssignments(const std::vector<std::string>& arguments);

// Returns 0 when the configuration was printed or saved, 1 when a value was refused
// (nothing is then written), 2 for an unusable instance name.
int RunConfigCommand(const std::string& commandLine, const std::vector<std::string>& assignments,
                     std::istream& in, std::ostream& out);

// Returns 0 when the server test succeeded, 1 otherwise.
int RunConnectionTestCommand(const std::string& commandLine, std::ostream& out);
