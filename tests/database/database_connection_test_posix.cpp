#include <gtest/gtest.h>

#include <filesystem>

#include "database/database.h"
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

}  // namespace
