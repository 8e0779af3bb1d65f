#include <cstdlib>

#include "database/database.h"

void SetOdbcIniForProcess(const std::string& path) {
    setenv("ODBCINI", path.c_str(), 1);
}
