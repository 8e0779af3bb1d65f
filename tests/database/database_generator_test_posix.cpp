/*
 * Checks WriteOdbcDataSource on an existing odbc.ini: it must keep other sections, replace the
 * database path of the named section, and refuse a name containing ';'. The written file is then
 * used by unixODBC's isql through a popen pipe, which proves the driver manager can open the test
 * database by that name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/backoffice_db.h"
#include "tools/backoffice_generator.h"

namespace {

TEST(DatabaseGenerator, WritesADataSourceThatTheDriverManagerFinds) {
    TBackOfficeDb db;
    const std::string ini = db.Directory() + "/odbc.ini";
    {
        // The file already holds an unrelated section and a stale path for Ostrel, so the test can
        // see what is kept and what is replaced.
        std::ofstream out(ini);
        out << "[Inny]\nDriver=SQLite3\nDatabase=/nie/ma\n\n[Ostrel]\nDatabase=/stara/sciezka\n";
    }
    WriteOdbcDataSource(ini, "Ostrel", db.Path());
    std::stringstream written;
    written << std::ifstream(ini).rdbuf();
    EXPECT_THAT(written.str(), testing::HasSubstr("[Inny]\nDriver=SQLite3\nDatabase=/nie/ma\n"));
    EXPECT_THAT(written.str(), testing::Not(testing::HasSubstr("/stara/sciezka")));
    EXPECT_THAT(written.str(), testing::HasSubstr("Database=" + db.Path() + "\n"));
    // A name with ';' must raise std::runtime_error.
    EXPECT_THROW(WriteOdbcDataSource(ini, "Zła;Nazwa", db.Path()), std::runtime_error);

    // The unixODBC command-line client reads it through ODBCINI.
    db.Exec("insert into Kasa (KasaId, Numer) values (1, 41), (2, 42)");
    // -b runs isql in batch mode and -d, sets the column delimiter; 2>&1 sends errors into the
    // captured output. The inserted Numer values add up to 41 + 42 = 83.
    const std::string command =
        "echo 'select sum(Numer) from Kasa' | ODBCINI='" + ini + "' isql -b -d, Ostrel 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // pclose gives 0 only when isql exited successfully; the captured output is shown on failure.
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_THAT(output, testing::HasSubstr("83"));
}

}  // namespace
