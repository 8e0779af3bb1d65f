#pragma once
// The folder of the running executable, where configuration, logs, Keys/ and
// test.txt live. Tests point it at a folder of their own.

#include <string>

// The folder with a trailing '/'.
std::string ExeDirectory();

// Replaces the folder for the whole process; an empty text restores the real one.
void SetExeDirectoryForTesting(const std::string& directory);

// The full path of the running executable.
std::string ExePath();
