#pragma once
// Inside the database library: owned ODBC handles and their diagnostics.

#ifdef _WIN32
#include <windows.h>  // Windows' ODBC headers build on its base types
#endif
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <set>
#include <string>

#include "platform/database.h"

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

// Quotes an attribute value of a connection string in braces when it holds a character
// that would end or change the attribute; a '}' inside is doubled.
std::string ConnectionValue(const std::string& value);

}  // namespace odbc

struct TTarvaBazaDanych::Connection {
    odbc::ConnectionHandle handle;
    bool connected = false;
    bool wide = true;  // statements and text go through the wide (UTF-16) calls
    // Cursors open on this connection; they are closed before it disconnects.
    std::set<TMCustomDataSet::Cursor*> cursors;
    std::set<TKMQuery*> queries;

    SQLHDBC Handle() const { return handle.get(); }
    // A new statement handle; raises when the connection is not open.
    odbc::StatementHandle NewStatement();
    // Executes text (already through the dialect) on the statement.
    void Execute(SQLHSTMT statement, const std::string& text);
};

// One open result: the statement and the current row's values.
struct TMCustomDataSet::Cursor {
    struct Column {
        std::string name;
        SQLSMALLINT sqlType = 0;
        SQLSMALLINT cType = 0;
        TMField::Value value;
        std::unique_ptr<TMField> field;
    };

    TTarvaBazaDanych::Connection* connection = nullptr;
    odbc::StatementHandle statement;
    std::vector<Column> columns;
    bool eof = true;
    long long row = 0;
    bool textIsDate = false;  // SQLite: date columns arrive as text
    std::string buffer;       // reused for narrow text
    std::basic_string<SQLWCHAR> wideBuffer;

    Cursor(TTarvaBazaDanych::Connection& owner, odbc::StatementHandle handle, bool datesAsText);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void Describe();
    // Moves to the next row; sets eof at the end.
    void Fetch();
    // Frees the statement (also when the connection goes away first).
    void Release() noexcept;

private:
    void ReadColumn(SQLUSMALLINT index, Column& column);
    void ReadText(SQLUSMALLINT index, Column& column);
};
