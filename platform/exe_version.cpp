#include "platform/exe_version.h"

// Gives the version text the build defines as OSTREL_FILE_VERSION.
std::string TMExeVersion::FileVersion() const { return OSTREL_FILE_VERSION; }
