#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "database/database.h"
#include "database/database_odbc.h"
#include "database/sqlite_steps.h"
#include "support/backoffice_db.h"
#include "support/backoffice_db_platform.h"
#include "support/temp_directory.h"

namespace {

// The SQLite driver's library under a name that does not say so: the connection finds
// out after connecting and connects again asking it to step through results.
TEST(DatabaseConnection, SqliteDriverUnderAnotherNameIsAskedToStreamToo) {
    TBackOfficeDb db;
    const std::filesystem::path dir = MakeTempDirectory("driver");
    const std::filesystem::path driver = dir / "libbaza.so";
    std::filesystem::create_symlink(TBackOfficeDb::SqliteDriver(), driver);
    {
        TTarvaBazaDanych baza(29, "1.0.0.0", 0);
        baza.PolaczCiagiem("Driver=" + driver.string() +
                           ";Database=" + DriverManagerPath(db.Path()));
        EXPECT_EQ(baza.GetDialekt(), TDatabaseDialect::Sqlite);
        EXPECT_TRUE(SqliteSteps(baza));
    }
    std::filesystem::remove_all(dir);
}

// Prepared before it starts, the shared SQLite library guards no connection with a mutex
// and counts no memory; a library already started keeps its defaults. Each case runs in a
// fresh process (the death-test style "threadsafe" runs the test program again).
TEST(SharedSqliteLibrary, PreparedBeforeItStartsTakesNoMutexPerCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto connectionMutex = [] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const bool guarded = sqlite3_db_mutex(db) != nullptr;
        sqlite3_close(db);
        return guarded;
    };
    EXPECT_EXIT(
        {
            odbc::PrepareSharedSqliteLibrary();
            const bool guarded = connectionMutex();
            std::exit(!guarded && sqlite3_memory_used() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            sqlite3_initialize();
            odbc::PrepareSharedSqliteLibrary();
            std::exit(connectionMutex() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
