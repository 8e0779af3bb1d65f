#pragma once
// The setup mode of the program: the configuration window as a Qt application.

#include <string>

// Runs the configuration window of the instance named on the command line
// ("-n=") until it is closed; returns the application's exit code.
int RunSetupApplication(int& argc, char** argv, const std::string& commandLine);
