#pragma once
// The configuration window on Windows: the system's own dialog over the form model.

#include <string>

// Shows the window of the instance named on the command line ("-n=") until it is
// closed; returns the program's exit code.
int RunSetupWindow(const std::string& commandLine);
