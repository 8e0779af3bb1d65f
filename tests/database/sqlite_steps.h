#pragma once
// Whether the SQLite driver steps through results (StepAPI): it then keeps only the
// current row, and cannot go back to a row of a block it has passed.

#include "database/database.h"
#include "database/database_odbc.h"

inline bool SqliteSteps(TTarvaBazaDanych& baza) {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, baza.GetConnection().Handle(), &handle);
    odbc::StatementHandle statement(handle);
    SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0);
    SQLINTEGER values[2] = {};
    SQLLEN indicators[2] = {};
    SQLBindCol(handle, 1, SQL_C_SLONG, values, sizeof values[0], indicators);
    SQLExecDirect(handle,
                  reinterpret_cast<SQLCHAR*>(const_cast<char*>("select 1 union all select 2")),
                  SQL_NTS);
    SQLFetch(handle);
    return !odbc::Succeeded(SQLSetPos(handle, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
}
