#pragma once
// Inside the database library: owned ODBC handles and their diagnostics.

#ifdef _WIN32
#include <windows.h>  // Windows' ODBC headers build on its base types
#endif
#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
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

// Raises EMException (title = what failed, description = the diagnostics) unless rc succeeded.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what);
[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what);

inline bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The process-wide environment (ODBC 3), created on first use.
SQLHENV Environment();

// UTF-8 <-> UTF-16 (SQLWCHAR).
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

}  // namespace odbc

struct TTarvaBazaDanych::Connection {
    odbc::ConnectionHandle handle;
    bool connected = false;
    bool wide = true;  // statements and text go through the wide (UTF-16) calls
    // SQLGetData works on a row inside a block of rows (SQL_GD_BLOCK with SQL_GD_BOUND).
    bool readsInsideBlocks = false;
    // Cursors open on this connection; they are closed before it disconnects.
    std::set<TMCustomDataSet::Cursor*> cursors;
    std::set<TKMQuery*> queries;

    SQLHDBC Handle() const { return handle.get(); }
    // A new statement handle; raises when the connection is not open.
    odbc::StatementHandle NewStatement();
    // Executes text (already through the dialect) on the statement.
    void Execute(SQLHSTMT statement, const std::string& text);
};

namespace odbc {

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
    bool Truncated() const;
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
    bool textIsDate = false;  // SQLite: date columns arrive as text

    Cursor(TTarvaBazaDanych::Connection& owner, odbc::StatementHandle handle, bool datesAsText);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Describes the columns and binds their buffers.
    void Describe();
    // Moves to the next row; sets eof at the end.
    void Fetch();
    // Frees the statement (also when the connection goes away first).
    void Release() noexcept;

private:
    void FetchBlock();
    // Reads whole the texts of the current row that did not fit their cells.
    void ReadLongValues();
    void ReadLongValue(SQLUSMALLINT index, TMField::Column& column);
};
