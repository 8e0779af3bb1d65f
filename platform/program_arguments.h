#pragma once
// The program's arguments as UTF-8, whatever the system's code page.

#include <string>
#include <vector>

// The arguments after the program name. On Windows they come from the UTF-16 command
// line, and the console is switched to UTF-8 until the program ends, so that messages
// keep their Polish letters.
std::vector<std::string> ProgramArguments(int argc, char** argv);
