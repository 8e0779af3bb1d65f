#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdlib>

#include "database/database.h"
#include "database/database_odbc.h"

void SetOdbcIniForProcess(const std::string& path) {
    setenv("ODBCINI", path.c_str(), 1);
}

void odbc::PrepareSharedSqliteLibrary() noexcept {
    // A function-local static runs this once, and safely when threads connect at once.
    static const bool prepared = [] {
        // Loaded by its soname, it is the copy the driver's own dependency resolves to; it
        // stays loaded for the process.
        void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        const auto config =
            reinterpret_cast<decltype(&sqlite3_config)>(dlsym(library, "sqlite3_config"));
        if (config == nullptr) {
            return false;
        }
        // SQLITE_MISUSE once the library has started: it then keeps its defaults.
        return config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK &&
               config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    static_cast<void>(prepared);
}

// The SQLite driver's cancel also closes the statement's result from the calling thread,
// while the reading thread may be inside SQLite with it.
bool odbc::CancelsFromAnotherThread(TDatabaseDialect dialect) noexcept {
    return dialect == TDatabaseDialect::SqlServer;
}
