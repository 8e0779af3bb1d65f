#pragma once
// A throw-away back-office database for tests: a SQLite file created from the embedded
// schema in a temporary directory, reachable through the real SQLite3 ODBC driver under its
// own data source name.
//
//   TBackOfficeDb db;                                   // empty back office
//   db.Exec("insert into Kasa (KasaId, Numer) values (1, 1)");
//   auto baza = db.Connect();                           // TTarvaBazaDanych, connected by DSN
//   auto rows = db.Rows("select Numer from Kasa");      // {{"1"}}, read with sqlite3 itself
//
//   TGeneratorOptions options;                          // or a generated shop:
//   options.days = 3;                                   // 2024-01-01 .. 2024-01-03
//   TBackOfficeDb shop(options);
//
// The DSNs live in one odbc.ini per test process; the first fixture points ODBCINI at it
// before any ODBC call, so create a fixture before touching ODBC in a test binary (or call
// TBackOfficeDb::RegisterOdbcIni() first). Exec and Rows go straight to SQLite (not through
// the library under test); do not run them while a query of the same database is open on an
// ODBC connection inside a transaction.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "tools/backoffice_generator.h"

class TBackOfficeDb;

// Another writer holding the back office through sqlite3 itself, from construction until
// Release (or destruction): `begin` is run on a connection of its own, for example
// "begin exclusive" (no other connection reads or writes) or "begin immediate" followed by
// a write (others read, no other writes). Release rolls it back.
class TBackOfficeHold {
public:
    TBackOfficeHold(const TBackOfficeDb& db, const std::string& begin);
    ~TBackOfficeHold();
    TBackOfficeHold(const TBackOfficeHold&) = delete;
    TBackOfficeHold& operator=(const TBackOfficeHold&) = delete;
    void Release();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// A till writing beside the service from a thread of this process, through sqlite3 on a
// connection of its own: one receipt (ParId from `firstParId` up, shift day `day`) every
// `interval`, each in a BEGIN IMMEDIATE ... COMMIT that waits up to `lockWait` for a lock.
// Within one process SQLite keeps one lock record per file for all its connections, but this
// connection's commit, once it waits, holds back a new reader of the driver's connections
// exactly as a writer holds back readers where the driver's connections keep their locks
// apart (a driver with its own SQLite, as on Windows).
class TBackOfficeWriter {
public:
    TBackOfficeWriter(const TBackOfficeDb& db, std::chrono::milliseconds interval,
                      std::int64_t firstParId, const std::string& day,
                      std::chrono::milliseconds lockWait = std::chrono::milliseconds(5000));
    // Stops and joins the thread.
    ~TBackOfficeWriter();
    TBackOfficeWriter(const TBackOfficeWriter&) = delete;
    TBackOfficeWriter& operator=(const TBackOfficeWriter&) = delete;
    void Stop();
    int Written() const { return written_.load(); }
    // Receipts the database refused (each rolled back), and the last refusal's text.
    int Refused() const { return refused_.load(); }
    std::string LastRefusal() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::atomic<int> written_{0};
    std::atomic<int> refused_{0};
};

class TBackOfficeDb {
public:
    // Creates the database with the schema (and with `extraSql` run after it, if any).
    explicit TBackOfficeDb(const std::string& extraSql = {});
    // A database filled by the generator (ostrel-generate) with these options; the output
    // path in them is ignored.
    explicit TBackOfficeDb(TGeneratorOptions generated);
    ~TBackOfficeDb();
    TBackOfficeDb(const TBackOfficeDb&) = delete;
    TBackOfficeDb& operator=(const TBackOfficeDb&) = delete;

    const std::string& Dsn() const { return dsn_; }
    const std::string& Path() const { return path_; }
    const std::string& Directory() const { return directory_; }

    // Runs one or more statements with sqlite3; raises std::runtime_error on failure.
    void Exec(const std::string& sql);
    // Rows of a query read with sqlite3, every value as text; a null reads as "<null>".
    std::vector<std::vector<std::string>> Rows(const std::string& sql);
    // The single value of a one-row, one-column query.
    std::string Value(const std::string& sql);

    // A new connection object connected to this database by DSN (user "test").
    std::unique_ptr<TTarvaBazaDanych> Connect();

    // The odbc.ini of this process (set as ODBCINI); created on first call.
    static const std::string& RegisterOdbcIni();
    // The SQLite3 ODBC driver as a Driver= value (full path when found, else "SQLite3").
    static std::string SqliteDriver();

private:
    void Register();

    std::string directory_;
    std::string path_;
    std::string dsn_;
};

// SQL text that SQLite evaluates to exactly `value` (finite): its significand as an integer,
// scaled by powers of two, so that no decimal reading can round it.
std::string ExactRealLiteral(double value);
