#include <dlfcn.h>

#include "support/backoffice_db_platform.h"

std::string ProcessOdbcIniPath(const std::string& own) {
    return own;
}

std::string DriverManagerPath(const std::string& path) {
    return path;
}

void KeepOdbcInstallerLoaded() {
    // The SQLite3 ODBC driver loads odbcinst for itself and unloads it again; kept loaded,
    // what it leaks stays attributable (see __lsan_default_suppressions).
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
}
