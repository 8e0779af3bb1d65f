/*
 * Creates throw-away SQLite back-office files for tests and registers each under a fresh DSN in
 * one process-wide odbc.ini, so the code under test can connect through the ODBC driver while the
 * test reads and writes the same file directly with sqlite3. TBackOfficeDb builds the file, either
 * from the schema plus extra SQL or with the generator. It then adds the file to the OdbcIni
 * singleton, which rewrites the whole ini on every change; the destructor removes the entry and
 * the folder. TBackOfficeHold and TBackOfficeWriter open their own sqlite3 connections to the same
 * file, to hold a transaction open or to insert receipts from a background thread.
 */
#include "support/backoffice_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "database/database_schema.h"
#include "support/backoffice_db_platform.h"
#include "support/temp_directory.h"

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The handle is owned before rc is checked, so a partly opened connection is closed when the
// exception leaves. sqlite3_errmsg needs that handle, and sqlite3_errstr covers the case where
// none was allocated. The 5000 ms busy timeout makes a locked database wait up to 5 s instead of
// failing at once with SQLITE_BUSY.
SqliteHandle OpenSqlite(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("sqlite3_open_v2 " + path + ": " +
                                 (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// sqlite3_exec runs every statement in the text in turn, so one call can carry "BEGIN; ...;
// COMMIT". The message is copied into the exception text before sqlite3_free releases it.
void ExecOn(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite3: " + text + " in: " + sql);
    }
}

std::string MakeTempFolder(const char* prefix) {
    return MakeTempDirectory(prefix).generic_string();
}

// The process's odbc.ini and the DSNs in it.
class OdbcIni {
public:
    // A function-local static, so it is built on the first call (thread-safe), and its destructor
    // removes the temporary folder at program exit.
    static OdbcIni& Instance() {
        static OdbcIni instance;
        return instance;
    }
    const std::string& Path() const { return path_; }

    void Add(const std::string& dsn, const std::string& database) {
        std::lock_guard lock(mutex_);
        entries_[dsn] = database;
        Write();
    }
    void Remove(const std::string& dsn) {
        std::lock_guard lock(mutex_);
        entries_.erase(dsn);
        Write();
    }
    // token_ (up to six random digits) keeps names apart between processes, and counter_ keeps
    // them apart within this one, e.g. "OstrelTest123456_1", then "_2".
    std::string NextName() {
        std::lock_guard lock(mutex_);
        return "OstrelTest" + token_ + "_" + std::to_string(++counter_);
    }

private:
    // Members are initialised in declaration order, so directory_ exists before path_ is derived
    // from it. The empty ini is written and set as the process's ini before any DSN is added.
    OdbcIni()
        : directory_(MakeTempFolder("ostrel-odbc")),
          path_(ProcessOdbcIniPath(directory_ + "/odbc.ini")),
          token_(std::to_string(std::random_device()() % 1000000)) {
        Write();
        SetOdbcIniForProcess(path_);
        KeepOdbcInstallerLoaded();
    }
    ~OdbcIni() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // Every entry is written to a sibling ".new" file, which is closed at the end of the inner
    // block and then renamed over the old ini. The file is therefore replaced as a whole rather
    // than rewritten in place. Add and Remove call this with the mutex held.
    void Write() const {
        const std::string driver = TBackOfficeDb::SqliteDriver();
        const std::string temporary = path_ + ".new";
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (const auto& [dsn, database] : entries_) {
                out << "[" << dsn << "]\n"
                    << "Description=Ostrel test back office\n"
                    << "Driver=" << driver << "\n"
                    << "Database=" << DriverManagerPath(database) << "\n"
                    << "Timeout=5000\nStepAPI=1\nNoCreat=1\n\n";
            }
        }
        std::filesystem::rename(temporary, path_);
    }

    std::mutex mutex_;
    std::string directory_;
    std::string path_;
    std::string token_;
    // Keyed by DSN, so an Add with a name already present replaces its database path.
    std::map<std::string, std::string> entries_;
    int counter_ = 0;
};

}  // namespace

const std::string& TBackOfficeDb::RegisterOdbcIni() {
    return OdbcIni::Instance().Path();
}

std::string TBackOfficeDb::SqliteDriver() {
    return DefaultSqliteOdbcDriver();
}

// The schema and extraSql run in one transaction. If either fails, the exception leaves before
// COMMIT and closing the handle rolls everything back. The inner block closes the connection
// before Register, so the DSN only appears once the file is complete.
TBackOfficeDb::TBackOfficeDb(const std::string& extraSql)
    : directory_(MakeTempFolder("ostrel-bo")), path_(directory_ + "/backoffice.db") {
    {
        SqliteHandle db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ExecOn(db.get(), "BEGIN");
        ExecOn(db.get(), BackOfficeSchemaSql());
        if (!extraSql.empty()) {
            ExecOn(db.get(), extraSql);
        }
        ExecOn(db.get(), "COMMIT");
    }
    Register();
}

// Taken by value, so forcing output to this database's path and replace to false does not touch
// the caller's options.
TBackOfficeDb::TBackOfficeDb(TGeneratorOptions generated)
    : directory_(MakeTempFolder("ostrel-bo")), path_(directory_ + "/backoffice.db") {
    generated.output = path_;
    generated.replace = false;
    GenerateBackOffice(generated);
    Register();
}

// Called only after the file exists, so a registered DSN always names a built database.
void TBackOfficeDb::Register() {
    OdbcIni& ini = OdbcIni::Instance();
    dsn_ = ini.NextName();
    ini.Add(dsn_, path_);
}

// The DSN is dropped from the ini before the folder holding its database is deleted; any error
// from the removal is ignored.
TBackOfficeDb::~TBackOfficeDb() {
    OdbcIni::Instance().Remove(dsn_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

struct TBackOfficeHold::Connection {
    SqliteHandle db;
    bool holding = false;
};

// The transaction started by `begin` stays open until Release. If `begin` fails, ExecOn throws and
// holding stays false.
TBackOfficeHold::TBackOfficeHold(const TBackOfficeDb& db, const std::string& begin)
    : connection_(std::make_unique<Connection>()) {
    connection_->db = OpenSqlite(db.Path(), SQLITE_OPEN_READWRITE);
    ExecOn(connection_->db.get(), begin);
    connection_->holding = true;
}

TBackOfficeHold::~TBackOfficeHold() {
    Release();
}

// The holding flag makes a second call a no-op, e.g. the destructor after an explicit Release. The
// rollback's result is not checked.
void TBackOfficeHold::Release() {
    if (connection_->holding) {
        sqlite3_exec(connection_->db.get(), "rollback", nullptr, nullptr, nullptr);
        connection_->holding = false;
    }
}

struct TBackOfficeWriter::State {
    SqliteHandle db;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::string lastRefusal;
    std::thread thread;
};

TBackOfficeWriter::TBackOfficeWriter(const TBackOfficeDb& db, std::chrono::milliseconds interval,
                                     std::int64_t firstParId, const std::string& day,
                                     std::chrono::milliseconds lockWait)
    : state_(std::make_unique<State>()) {
    state_->db = OpenSqlite(db.Path(), SQLITE_OPEN_READWRITE);
    // Replaces the 5000 ms wait set by OpenSqlite with lockWait.
    sqlite3_busy_timeout(state_->db.get(), static_cast<int>(lockWait.count()));
    // The thread uses state_ and the counters through `this`, so Stop must join it before the
    // object goes away; the destructor does that. ParId grows by one each round, refused or not:
    // with firstParId 100 the rounds use 100, 101, 102.
    state_->thread = std::thread([this, interval, firstParId, day] {
        State& state = *state_;
        for (std::int64_t parId = firstParId;; ++parId) {
            const std::string id = std::to_string(parId);
            const std::string sql =
                "begin immediate; insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Brutto, "
                "Gotowka) values (" +
                id + ", 1, '" + day + " 12:00:00', '" + day +
                "', 1, 1); insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, "
                "WartoscBrutto) values (" +
                id + ", 1, 1, 2300, 1, 1); commit;";
            char* error = nullptr;
            if (sqlite3_exec(state.db.get(), sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) {
                ++written_;
            } else {
                ++refused_;
                std::lock_guard lock(state.mutex);
                state.lastRefusal = error != nullptr ? error : "?";
                // After a failure, exec stops at the failing statement and may leave the BEGIN
                // open. Rolling back ends it, so the next round's begin immediate does not fail
                // because a transaction is already open.
                sqlite3_exec(state.db.get(), "rollback", nullptr, nullptr, nullptr);
            }
            sqlite3_free(error);
            std::unique_lock lock(state.mutex);
            // Returns true once stop is set, whether before waiting or on the notify, and the
            // thread then ends. Otherwise the interval runs out and the next receipt is written.
            // The predicate covers spurious wakeups.
            if (state.changed.wait_for(lock, interval, [&state] { return state.stop; })) {
                return;
            }
        }
    });
}

TBackOfficeWriter::~TBackOfficeWriter() {
    Stop();
}

// stop is set under the mutex, so the thread cannot test the predicate and then miss the notify.
// The joinable check makes a second Stop harmless.
void TBackOfficeWriter::Stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->changed.notify_all();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

std::string TBackOfficeWriter::LastRefusal() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastRefusal;
}

void TBackOfficeDb::Exec(const std::string& sql) {
    SqliteHandle db = OpenSqlite(path_, SQLITE_OPEN_READWRITE);
    ExecOn(db.get(), sql);
}

// Uses a read-only connection. Every column is read with sqlite3_column_text, so numbers come back
// in SQLite's text form, and NULL becomes "<null>". A step that ends in anything but SQLITE_DONE
// throws, discarding the rows gathered so far.
std::vector<std::vector<std::string>> TBackOfficeDb::Rows(const std::string& sql) {
    SqliteHandle db = OpenSqlite(path_, SQLITE_OPEN_READONLY);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite3: ") + sqlite3_errmsg(db.get()) +
                                 " in: " + sql);
    }
    SqliteStatement statement(raw);
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(raw); ++i) {
            const auto* text = sqlite3_column_text(raw, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
    }
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("sqlite3: ") + sqlite3_errmsg(db.get()) +
                                 " in: " + sql);
    }
    return rows;
}

// E.g. "select count(*) from Kasa" gives {{"1"}} and so "1". No rows, two rows or two columns
// throw.
std::string TBackOfficeDb::Value(const std::string& sql) {
    const auto rows = Rows(sql);
    if (rows.size() != 1 || rows[0].size() != 1) {
        throw std::runtime_error("expected one value from: " + sql);
    }
    return rows[0][0];
}

// Connects by dsn_, which Register set when this object was built.
std::unique_ptr<TTarvaBazaDanych> TBackOfficeDb::Connect() {
    auto database = std::make_unique<TTarvaBazaDanych>(29, "test", 0);
    database->PolaczBezOkna(dsn_, "test", true);
    return database;
}

// odbcinst keeps what the SQLite3 ODBC driver reads from odbc.ini at connect and never frees
// it. Only leaks whose stack passes through these libraries are hidden.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsqlite3odbc\nleak:libodbcinst\n";
}

// frexp splits the value into a fraction of magnitude in [0.5, 1) and an exponent, and ldexp by 53
// turns the fraction into an exact integer. E.g. 3.0 gives 0.75 and 2, hence significand
// 6755399441055744 and shift -51, giving "(cast(6755399441055744 as real) / 2251799813685248)".
std::string ExactRealLiteral(double value) {
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    const auto significand = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    std::string text = "(cast(" + std::to_string(significand) + " as real)";
    // value = significand × 2^(exponent - 53), in steps of at most 2^60.
    for (int shift = exponent - 53; shift != 0;) {
        // The step is capped at 60 so that 1 << step fits in int64. A shift of -120 becomes two
        // divisions by 2^60.
        const int step = std::min(std::abs(shift), 60);
        text += (shift > 0 ? " * " : " / ") + std::to_string(std::int64_t{1} << step);
        shift += shift > 0 ? -step : step;
    }
    return text + ")";
}
