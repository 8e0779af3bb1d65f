#include <cstdlib>

#include "database/database.h"
#include "database/database_odbc.h"

// Under Wine the driver manager behind odbc32 reads the variable of the process
// that started Wine; on Windows the DSNs live in the registry (odbcad32).
void SetOdbcIniForProcess(const std::string& path) {
    _putenv_s("ODBCINI", path.c_str());
}

// The SQLite driver for Windows carries its own copy of SQLite, out of reach.
void odbc::PrepareSharedSqliteLibrary() noexcept {}

// The Windows drivers serialise the calls of a connection and let a cancel from another
// thread interrupt the one that runs (the SQLite driver included).
bool odbc::CancelsFromAnotherThread(TDatabaseDialect) noexcept {
    return true;
}
