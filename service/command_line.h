#pragma once
// The command line of OstrelService: the raw line, switches and the instance name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments after the program name joined by single blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

// True when one argument is the switch `name` after '-' or '/', case ignored
// (-setup, /setup and -SETUP all match "setup").
bool FindCmdLineSwitch(const std::vector<std::string>& arguments, std::string_view name);

// The value of a switch written as -name=value or /name=value (name case ignored).
std::optional<std::string> FindCmdLineValue(const std::vector<std::string>& arguments,
                                            std::string_view name);

// The text after the first "-n=" (case-sensitive, anywhere in the line) up to the
// end of the line, a blank or a minus sign; empty when there is none.
std::string ExtractInstanceName(const std::string& commandLine);

// Why an instance name cannot be used, or nothing when it can. The name becomes
// part of file names, so a path separator ('/' or '\\') or ".." is refused.
std::optional<std::string> InstanceNameProblem(const std::string& instanceName);

// Makes -home=DIR (made absolute) the instance home of this process. Returns why it
// cannot when DIR is not an existing folder; without the switch nothing changes.
std::optional<std::string> ApplyHomeSwitch(const std::vector<std::string>& arguments);
