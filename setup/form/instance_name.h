#pragma once
// The instance name of the command line, shared rule of both run modes.

#include <optional>
#include <string>

// The characters after the first "-n=" (case-sensitive, anywhere in the line) up
// to the end, a blank or a '-', which are not taken; empty without "-n=".
std::string InstanceNameFromCommandLine(const std::string& commandLine);

// False for a name that could leave the executable's folder: one holding a
// path separator ('/' or '\\') or "..".
bool IsSafeInstanceName(const std::string& name);

// What the window says when it refuses the instance name of the command line
// (an unsafe one); nothing when it opens.
std::optional<std::string> InstanceNameRefusal(const std::string& commandLine);
