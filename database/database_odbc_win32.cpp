#include <cstdlib>

#include "database/database.h"

// Under Wine the driver manager behind odbc32 reads the variable of the process
// that started Wine; on Windows the DSNs live in the registry (odbcad32).
void SetOdbcIniForProcess(const std::string& path) {
    _putenv_s("ODBCINI", path.c_str());
}
