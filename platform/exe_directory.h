#pragma once
// Where the running executable is. Programs installed beside it (the setup window)
// are found here; the instance's own files live in the instance home instead.

#include <string>

// The folder of the running executable, with a trailing '/'.
std::string ExeDirectory();

// The full path of the running executable.
std::string ExePath();
