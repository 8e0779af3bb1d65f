#pragma once
// Inside the database library: owned ODBC handles and their diagnostics.

#ifdef _WIN32
#include <windows.h>  // Windows' ODBC headers build on its base types
#endif
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"

namespace odbc {

struct EnvironmentDeleter {
    void operator()(SQLHENV handle) const noexcept { SQLFreeHandle(SQL_HANDLE_ENV, handle); }
};
struct ConnectionDeleter {
    void operator()(SQLHDBC handle) const noexcept { SQLFreeHandle(SQL_HANDLE_DBC, handle); }
};
struct StatementDeleter {
    void operator()(SQLHSTMT handle) const noexcept { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
};
using EnvironmentHandle = std::unique_ptr<void, EnvironmentDeleter>;
using ConnectionHandle = std::unique_ptr<void, ConnectionDeleter>;
using StatementHandle = std::unique_ptr<void, StatementDeleter>;

// The diagnostic records of a handle: "[SQLSTATE] message" lines.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// Whether a diagnostic record of the handle says the database refused for another
// connection's lock (SQLite's SQLITE_BUSY or SQLITE_LOCKED).
bool RefusedForLock(SQLSMALLINT type, SQLHANDLE handle);

// Raises EMException (title = what failed, description = the diagnostics) unless rc succeeded;
// EDatabaseLocked when the database refused for another connection's lock.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what);
[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what);

inline bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The process-wide environment (ODBC 3), created on first use.
SQLHENV Environment();

// UTF-8 <-> UTF-16 (SQLWCHAR). ToWide turns each byte that is no UTF-8 into U+FFFD.
std::basic_string<SQLWCHAR> ToWide(const std::string& text);
std::string FromWide(const SQLWCHAR* text, std::size_t length);
void AppendFromWide(std::string& out, const SQLWCHAR* text, std::size_t length);

// Before a connection: the SQLite library that SQLite drivers load (Linux: shared, one
// copy in the process) is set to guard no connection with a mutex of its own and to keep
// no memory statistics, both otherwise taken for every value a driver reads. This layer
// uses each connection from one thread at a time, which is all SQLite then asks. Nothing
// changes once the library has started, nor where a driver carries its own copy (Windows).
void PrepareSharedSqliteLibrary() noexcept;

// Quotes an attribute value of a connection string in braces when it holds a character
// that would end or change the attribute; a '}' inside is doubled.
std::string ConnectionValue(const std::string& value);

// Whether the dialect's driver can cancel a statement that another thread runs: the
// SQL Server drivers can; the Linux SQLite driver's cancel also closes the result from
// the cancelling thread, racing the reader (the Windows one serialises its calls).
bool CancelsFromAnotherThread(TDatabaseDialect dialect) noexcept;

// The values of a statement's placeholders in the buffers the driver reads them from. The
// object must outlive every execution of the statement it is bound to (a driver may read
// the values while it steps through the result).
class TBoundParams {
public:
    // Texts go as UTF-16 on a wide connection, as UTF-8 otherwise; a moment as a timestamp
    // for SQL Server, as SQLite's text of it for SQLite (see TMParam::DateTime).
    TBoundParams(const TMParams& params, TDatabaseDialect dialect, bool wide);
    ~TBoundParams();
    TBoundParams(const TBoundParams&) = delete;
    TBoundParams& operator=(const TBoundParams&) = delete;

    // Binds the values to the statement's placeholders, in order; raises when the driver
    // refuses one.
    void Bind(SQLHSTMT statement) const;

private:
    struct TValue;
    std::vector<std::unique_ptr<TValue>> values_;  // each at a fixed address
};

}  // namespace odbc

struct TTarvaBazaDanych::Connection {
    odbc::ConnectionHandle handle;
    bool connected = false;
    bool wide = true;  // statements and text go through the wide (UTF-16) calls
    // SQLGetData works on a row inside a block of rows (SQL_GD_BLOCK with SQL_GD_BOUND).
    bool readsInsideBlocks = false;
    // Cursors open on this connection; they are closed before it disconnects.
    std::set<TMCustomDataSet::Cursor*> cursors;
    // A cursor reading ahead uses the connection from its own thread until it is closed.
    bool readingAhead = false;
    std::set<TKMQuery*> queries;
    TDatabaseDialect dialect = TDatabaseDialect::SqlServer;
    TDatabaseLimits limits = ServiceDatabaseLimits();
    // "połączenie: <DSN>, użytkownik: <user>" for the lines about waits.
    std::string label;
    // A limit ran out: the server may still be busy with the statement, the driver's state
    // is unknown. Statements are refused and the connection reports itself inactive.
    std::atomic<bool> broken{false};

    SQLHDBC Handle() const { return handle.get(); }
    // A new statement handle; raises when the connection is not open.
    odbc::StatementHandle NewStatement();
    // Executes text (already through the dialect) on the statement, binding `params` first
    // when given. Messages name the statement as `shown` (its values written in), else as
    // `text`.
    void Execute(SQLHSTMT statement, const std::string& text,
                 const odbc::TBoundParams* params = nullptr, const std::string* shown = nullptr);
};

namespace odbc {

// One call that waits on the back office, known while it lasts to CancelDatabaseWaits and
// to DatabaseWaitDeadline. `statement` may be null (connecting): such a wait is not
// cancelled. The handle stays valid until the scope ends, even while a cancel runs.
class TWaitScope {
public:
    TWaitScope(TTarvaBazaDanych::Connection& connection, SQLHSTMT statement, std::string awaited,
               std::chrono::seconds limit);
    ~TWaitScope();
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;

    // Raises for a call of this wait that failed: EDatabaseWait when it was cancelled or a
    // limit ran out (the connection is then marked broken), else as odbc::Fail does.
    [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what);
    void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
        if (!Succeeded(rc)) {
            Fail(type, handle, what);
        }
    }

    struct TEntry;

private:
    TTarvaBazaDanych::Connection& connection_;
    std::string awaited_;
    std::chrono::seconds limit_;
    std::unique_ptr<TEntry> entry_;
};

// Rows per block: from the buffers' size, at most kMaxRowsPerBlock; 0 lets the cursor choose.
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kMaxRowsPerBlock = 1024;
// Tests: blocks of this many rows whatever the driver offers (0: back to the normal choice).
void SetRowsPerBlockForTesting(std::size_t rows);
// Tests: called with the text of every statement executed (after the dialect step), on the
// executing thread; an empty function ends it.
void SetStatementObserverForTesting(std::function<void(const std::string&)> observer);

}  // namespace odbc

// Where the cursor stands in its block.
struct TRowPosition {
    std::size_t index = 0;  // row of the block
    bool onRow = false;     // false before the first row and at the end
};

// One column of a result: a buffer of one cell per row of the block, and the whole text of
// the current row when it is longer than its cell.
struct TMField::Column {
    enum class Kind { Integer, Float, Text, WideText, Timestamp };

    std::string name;
    Kind kind = Kind::Text;
    SQLSMALLINT cType = SQL_C_CHAR;
    std::size_t width = 0;  // bytes of one cell
    // A Float column as the SQLite dialect's text of all its digits (SqliteWithExactFloats).
    bool exactText = false;
    std::vector<char> cells;
    std::vector<SQLLEN> indicators;
    const TRowPosition* position = nullptr;
    bool longValue = false;  // the current row's text is in longText
    std::string longText;
    mutable std::string scratch;  // text form of the current value
    TMField field{*this};

    bool IsNull() const { return !position->onRow || indicators[position->index] == SQL_NULL_DATA; }
    const char* Cell() const { return cells.data() + position->index * width; }
    // Whether the current row's value did not fit its cell.
    bool Truncated() const { return TruncatedAt(indicators, position->index); }
    bool TruncatedAt(const std::vector<SQLLEN>& cellIndicators, std::size_t row) const;
};

// Rows fetched on a thread of their own, handed over in blocks of many rows, one block
// ahead of the one being read (a driver may fetch one row at a time).
struct TBlockReader {
    // Rows as fetched: per column their cells and indicators, and the whole texts that did
    // not fit their cells. A failure comes after the rows: those before it are good.
    // `end`: no rows come after these.
    struct Block {
        std::vector<std::vector<char>> cells;
        std::vector<std::vector<SQLLEN>> indicators;
        SQLULEN fetched = 0;
        bool end = false;
        std::exception_ptr failure;
        struct LongValue {
            std::size_t row;
            std::size_t column;
            std::optional<std::string> text;  // nullopt: null
        };
        std::vector<LongValue> longValues;  // by row
    };

    explicit TBlockReader(TMCustomDataSet::Cursor& cursor);
    ~TBlockReader();
    TBlockReader(const TBlockReader&) = delete;
    TBlockReader& operator=(const TBlockReader&) = delete;

    // Waits for the next block and swaps it with `into`.
    void Take(Block& into);

private:
    void Run() noexcept;
    // Fetches into the block until it is full, the rows end or a fetch fails.
    void Fill(Block& block);
    // Appends the rows the driver has just written to the bound buffers.
    void Append(Block& block, std::size_t rows);

    TMCustomDataSet::Cursor& cursor_;
    std::size_t rowsPerHandOver_;
    Block bound_;  // the buffers the driver writes
    std::vector<SQLUSMALLINT> rowStatus_;
    SQLULEN fetched_ = 0;
    Block filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Block ready_;
    bool hasReady_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// One open result: the statement, its bound columns and the current block of rows.
struct TMCustomDataSet::Cursor {
    TTarvaBazaDanych::Connection* connection = nullptr;
    odbc::StatementHandle statement;
    std::vector<std::unique_ptr<TMField::Column>> columns;
    std::size_t rowsPerBlock = 1;
    SQLULEN fetched = 0;  // rows in the current block
    std::vector<SQLUSMALLINT> rowStatus;
    TRowPosition position;
    bool eof = true;
    long long row = 0;
    // SQLite: date columns arrive as text; floating-point columns are read in the dialect's
    // exact form.
    bool sqlite = false;
    std::string awaited;  // "wiersze wyniku polecenia ..." for the lines about waits
    // The placeholders' values bound to the statement, and its text with them written in
    // for messages (empty without values).
    std::unique_ptr<odbc::TBoundParams> params;
    std::string shown;
    std::unique_ptr<TBlockReader> reader;
    TBlockReader::Block taken;  // read ahead: the block's long values and failure
    std::size_t nextLongValue = 0;

    Cursor(TTarvaBazaDanych::Connection& owner, odbc::StatementHandle handle, bool sqliteDialect);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Describes the columns of the statement executed as `text` and binds their buffers.
    // On SQLite a result with floating-point columns is run again in the form that hands
    // them over with all their digits.
    void Describe(const std::string& text);
    // From now on blocks are fetched on a thread of their own, before they are needed.
    void ReadAhead();
    // Moves to the next row; sets eof at the end.
    void Fetch();
    // Frees the statement (also when the connection goes away first).
    void Release() noexcept;

    // Binds the columns to these buffers, one vector of cells and indicators per column.
    void Bind(std::vector<std::vector<char>*> cells, std::vector<std::vector<SQLLEN>*> indicators,
              SQLULEN* fetchedRows, SQLUSMALLINT* statuses);
    // The whole text of a column of the row the statement stands on; nullopt for null.
    std::optional<std::string> ReadLongValue(SQLUSMALLINT index, const TMField::Column& column);
    // Puts the statement on a row of the fetched block, to read its long values.
    void PositionOn(std::size_t row, const TMField::Column& column);

private:
    // The columns as the driver describes them, without buffers.
    void DescribeColumns();
    // Runs the statement again with its Float columns in the exact form.
    void ReadFloatsExactly(const std::string& text);
    void FetchBlock();
    void FetchAhead();
    // Reads whole the texts of the current row that did not fit their cells.
    void ReadLongValues();
};
