#pragma once
// The instance home: the folder that holds an instance's configuration, the password
// key file, the logs, Keys/ and test.txt. By default the executable's folder; a build
// can name another default (packages use /var/lib/ostrel); -home=DIR overrides both.

#include <string>

// The home with a trailing '/'.
std::string InstanceHome();

// The home when nothing replaced it: the build's default, else the executable's folder.
std::string DefaultInstanceHome();

// Replaces the home for the whole process (-home=DIR, tests); an empty text restores
// the default.
void SetInstanceHome(const std::string& directory);
