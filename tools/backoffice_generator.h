#pragma once
// Builds a back-office SQLite database of any size for the demo, the tests and the
// benchmarks. The content follows only from the options (the seed included).

#include <cstdint>
#include <string>

struct TGeneratorOptions {
    std::string output;  // the database file; must not exist unless `replace`
    bool replace = false;
    std::uint64_t seed = 1;
    std::string startDate = "2024-01-01";  // the first day with sales (YYYY-MM-DD)
    int days = 7;
    int receiptsPerDay = 200;
    int itemsPerReceipt = 5;   // on average; each receipt has 1 .. 2n-1 items
    int documentsPerDay = 10;  // of every type; about 70 % are sales documents (type 21)
    int registers = 3;         // active registers; one inactive register is added
    int warehouses = 2;
    int goods = 500;
    std::string shopId = "OSTREL-001";
};

struct TGeneratorCounts {
    long long receipts = 0;
    long long receiptItems = 0;
    long long documents = 0;
    long long documentItems = 0;
};

// Creates the database; throws std::runtime_error on failure.
TGeneratorCounts GenerateBackOffice(const TGeneratorOptions& options);

// Adds (or replaces) the data source `dsn` for the SQLite file `database` in the odbc.ini
// file `iniPath`, keeping its other sections. `driver` is the Driver= value; empty picks
// the SQLite3 ODBC driver's library when it is found, else the registered name "SQLite3".
void WriteOdbcDataSource(const std::string& iniPath, const std::string& dsn,
                         const std::string& database, const std::string& driver = {});

// The Driver= value for the SQLite3 ODBC driver on this machine.
std::string DefaultSqliteOdbcDriver();
