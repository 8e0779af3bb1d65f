#pragma once
// Setup mode: the configuration window, when this build has it.

#include <string>

int RunSetupMode(int argc, char** argv, const std::string& commandLine);
