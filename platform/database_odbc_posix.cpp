/*
 * Sets ODBCINI for this process, replacing any value already set.
 */
#include <cstdlib>

#include "platform/database.h"

void SetOdbcIniForProcess(const std::string& path) {
    setenv("ODBCINI", path.c_str(), 1);
}
