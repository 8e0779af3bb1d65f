/*
 * Writes one SQLite data source into an odbc.ini and keeps every other section. The old file is
 * read with that data source's section dropped, and the new section is appended at the end. The
 * result goes to a ".new" file, which is then renamed over the original. When no driver is given,
 * Driver= comes from a list of known library locations, and the database path is made absolute.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/backoffice_generator.h"

std::string DefaultSqliteOdbcDriver() {
    // The first library that exists, in this order, wins.
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                             "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                             "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return "SQLite3";
}

namespace {

// A path from the root stays as given: under Wine the driver manager is given Unix paths,
// which Windows would take as relative to the current drive.
std::string DatabasePathForDriver(const std::string& database) {
    const std::filesystem::path path(database);
    // A relative name is resolved against the current directory at the time of the call: "bo.db"
    // run from /tmp gives "/tmp/bo.db".
    return path.has_root_directory() ? database : std::filesystem::absolute(path).string();
}

}  // namespace

void WriteOdbcDataSource(const std::string& iniPath, const std::string& dsn,
                         const std::string& database, const std::string& driver) {
    // These characters would break the [section] line or a key=value pair.
    if (dsn.empty() || dsn.find_first_of("[]\r\n=;{}") != std::string::npos) {
        throw std::runtime_error("invalid data source name: " + dsn);
    }
    // Keep every line that is not in the section being replaced.
    std::string kept;
    {
        std::ifstream in(iniPath);
        std::string line;
        bool skipping = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // Skipping starts at the line equal to "[dsn]" and lasts until the next line starting
            // with '['. A missing file leaves kept empty.
            if (!line.empty() && line.front() == '[') {
                skipping = line == "[" + dsn + "]";
            }
            if (!skipping) {
                kept += line + "\n";
            }
        }
    }
    // Puts a blank line between the kept sections and the new one, unless kept already ends with
    // one.
    if (!kept.empty() && kept.size() >= 2 && kept.substr(kept.size() - 2) != "\n\n") {
        kept += "\n";
    }
    std::ostringstream section;
    section << "[" << dsn << "]\n"
            << "Description=Ostrel back office (SQLite)\n"
            << "Driver=" << (driver.empty() ? DefaultSqliteOdbcDriver() : driver) << "\n"
            << "Database=" << DatabasePathForDriver(database) << "\n"
            << "Timeout=5000\n"
            << "StepAPI=1\n"
            << "NoCreat=1\n";
    const std::string temporary = iniPath + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << kept << section.str();
        if (!out) {
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    std::filesystem::rename(temporary, iniPath);
}
