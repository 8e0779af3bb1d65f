/*
 * Runs SQL text through ODBC as forward-only result sets and exposes each row's columns as TMField
 * objects. TKMQuery::Open takes the text held in TMStrings, rewrites it for the database's
 * dialect, executes it and wraps the statement in a Cursor, which registers itself in the
 * connection's cursor set until released. Describe picks a C type for each column, then Fetch
 * reads the first row at once, so Eof is meaningful straight after Open. TMCustomDataSet owns the
 * cursor: Next fetches later rows into each Column's value, which that column's TMField points at,
 * and Close destroys the cursor with its fields.
 */
#include <cctype>

#include "platform/database.h"
#include "platform/database_dialect.h"
#include "platform/database_odbc.h"
#include "platform/exceptions.h"

namespace {

// The code carried by every exception this file throws.
constexpr int kQueryErrorCode = 1003;

// Compares byte by byte through std::tolower in the current C locale, so "Id" matches "ID"; names
// of different length fail at once.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative char
        // values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Shared by every operation that needs an open cursor.
[[noreturn]] void ThrowClosed() {
    throw EMException(kQueryErrorCode, "Zapytanie nie jest otwarte",
                      "Operacja wymaga otwartego zapytania");
}

}  // namespace

// --- TMStrings ---------------------------------------------------------------------------

void TMStrings::SetText(const std::string& text) {
    // Splits on '\n' and drops one '\r' before it: "a\r\n\nb\n" gives "a", "", "b". A final
    // newline adds no empty line, and empty text gives no lines.
    lines_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::size_t stop = end;
        // The stop > start test keeps an empty line from reading the character before it.
        if (stop > start && text[stop - 1] == '\r') {
            --stop;
        }
        lines_.push_back(text.substr(start, stop - start));
        // This skips the newline; after the last line start passes the end and the loop stops.
        start = end + 1;
    }
}

// Joins with CR LF and adds none after the last line, so SetText("a\nb\n") followed by GetText
// yields "a\r\nb".
std::string TMStrings::GetText() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            text += "\r\n";
        }
        text += lines_[i];
    }
    return text;
}

// --- Cursor ------------------------------------------------------------------------------

TMCustomDataSet::Cursor::Cursor(TTarvaBazaDanych::Connection& owner, odbc::StatementHandle handle,
                                bool datesAsText)
    : connection(&owner), statement(std::move(handle)), textIsDate(datesAsText) {
    // Release removes the entry again, so the connection's set holds only cursors that still have
    // a statement.
    connection->cursors.insert(this);
}

TMCustomDataSet::Cursor::~Cursor() {
    Release();
}

// Can run more than once: the first call frees the statement and unregisters, and later calls only
// set eof. The destructor relies on it.
void TMCustomDataSet::Cursor::Release() noexcept {
    if (statement) {
        // SQL_CLOSE closes the open result on the statement before the handle itself is reset.
        SQLFreeStmt(statement.get(), SQL_CLOSE);
        statement.reset();
    }
    if (connection != nullptr) {
        connection->cursors.erase(this);
        connection = nullptr;
    }
    eof = true;
}

// Must run before Fetch. The columns vector is sized only here, so each &column.value given to a
// TMField keeps its address for the cursor's life.
void TMCustomDataSet::Cursor::Describe() {
    SQLHSTMT handle = statement.get();
    SQLSMALLINT count = 0;
    odbc::Check(SQLNumResultCols(handle, &count), SQL_HANDLE_STMT, handle,
                "Nie udało się odczytać kolumn wyniku");
    columns.resize(count);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        // Column names longer than 255 bytes come back truncated to fit this buffer with its
        // terminator.
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        odbc::Check(SQLDescribeCol(handle, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name,
                                   &nameLength, &type, &size, &digits, &nullable),
                    SQL_HANDLE_STMT, handle, "Nie udało się odczytać opisu kolumny");
        Column& column = columns[i];
        column.name = reinterpret_cast<char*>(name);
        column.sqlType = type;
        // All integer kinds, SQL_BIT included, are read as 64-bit signed, exact and approximate
        // numerics as double, date and time kinds as a timestamp struct or as text, and everything
        // else as text, wide when the connection is wide.
        switch (type) {
            case SQL_BIT:
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIGINT:
                column.cType = SQL_C_SBIGINT;
                break;
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                column.cType = SQL_C_DOUBLE;
                break;
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TYPE_TIMESTAMP:
            case SQL_DATE:
            case SQL_TIME:
            case SQL_TIMESTAMP:
                // SQLite keeps dates as text in more than one form; we parse them ourselves.
                column.cType = textIsDate ? SQL_C_CHAR : SQL_C_TYPE_TIMESTAMP;
                break;
            default:
                column.cType = connection->wide ? SQL_C_WCHAR : SQL_C_CHAR;
                break;
        }
        // One field per column, made once and pointing at the value that Fetch overwrites.
        column.field = std::make_unique<TMField>(column.name, &column.value);
    }
}

// Without a statement or without result columns (a statement returning no rows), the cursor is at
// its end at once. At SQL_NO_DATA every value becomes Null, so fields read after the end show
// null. Otherwise row goes up by one, and First relies on that count.
void TMCustomDataSet::Cursor::Fetch() {
    if (!statement || columns.empty()) {
        eof = true;
        return;
    }
    SQLHSTMT handle = statement.get();
    const SQLRETURN rc = SQLFetch(handle);
    if (rc == SQL_NO_DATA) {
        eof = true;
        for (Column& column : columns) {
            column.value.kind = TMField::Kind::Null;
        }
        return;
    }
    odbc::Check(rc, SQL_HANDLE_STMT, handle, "Nie udało się odczytać wiersza wyniku");
    eof = false;
    ++row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Columns are read in ascending order, the order SQLGetData needs unless the driver allows
        // any order.
        ReadColumn(static_cast<SQLUSMALLINT>(i + 1), columns[i]);
    }
}

// Reads numbers and timestamps in one call each and sends every other C type to ReadText. The kind
// is set before the return code is checked, a failure throws through odbc::Fail, and a null
// indicator turns the kind into Null last.
void TMCustomDataSet::Cursor::ReadColumn(SQLUSMALLINT index, Column& column) {
    SQLHSTMT handle = statement.get();
    TMField::Value& value = column.value;
    SQLLEN indicator = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (column.cType) {
        case SQL_C_SBIGINT: {
            SQLBIGINT number = 0;
            rc = SQLGetData(handle, index, SQL_C_SBIGINT, &number, sizeof number, &indicator);
            value.kind = TMField::Kind::Integer;
            value.integer = number;
            break;
        }
        case SQL_C_DOUBLE: {
            SQLDOUBLE number = 0;
            rc = SQLGetData(handle, index, SQL_C_DOUBLE, &number, sizeof number, &indicator);
            value.kind = TMField::Kind::Float;
            value.number = number;
            break;
        }
        case SQL_C_TYPE_TIMESTAMP: {
            SQL_TIMESTAMP_STRUCT ts{};
            rc = SQLGetData(handle, index, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator);
            value.kind = TMField::Kind::Timestamp;
            // Encoding only real data matters: the zeroed struct of a null would be year 0, which
            // EncodeDate rejects by throwing. ODBC fractions are nanoseconds, so 123456789 becomes
            // 123 ms.
            if (odbc::Succeeded(rc) && indicator != SQL_NULL_DATA) {
                value.timestamp =
                    TdtTools::Encode({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                      static_cast<int>(ts.fraction / 1'000'000)});
            }
            break;
        }
        default:
            // Return here because ReadText does its own error and null handling, which the checks
            // below would repeat.
            ReadText(index, column);
            return;
    }
    if (!odbc::Succeeded(rc)) {
        odbc::Fail(SQL_HANDLE_STMT, handle, "Nie udało się odczytać kolumny " + column.name);
    }
    if (indicator == SQL_NULL_DATA) {
        value.kind = TMField::Kind::Null;
    }
}

// Reads text in pieces into the cursor's buffers, which are reused across columns and rows, with
// each call writing at offset used. With an empty char buffer and a 300-byte value, the first call
// has room 256 and indicator 300, so more is true and used becomes 255 with the buffer at 512. The
// second call has room 257 and indicator 45, which ends the loop at used 300.
void TMCustomDataSet::Cursor::ReadText(SQLUSMALLINT index, Column& column) {
    SQLHSTMT handle = statement.get();
    TMField::Value& value = column.value;
    const bool wideText = column.cType == SQL_C_WCHAR;
    // Text comes in pieces when it is longer than the buffer.
    constexpr std::size_t kPiece = 256;
    std::size_t used = 0;
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc;
        std::size_t room;
        if (wideText) {
            if (wideBuffer.size() < used + kPiece) {
                wideBuffer.resize(used + kPiece);
            }
            room = wideBuffer.size() - used;
            rc = SQLGetData(handle, index, SQL_C_WCHAR, wideBuffer.data() + used,
                            static_cast<SQLLEN>(room * sizeof(SQLWCHAR)), &indicator);
        } else {
            if (buffer.size() < used + kPiece) {
                buffer.resize(used + kPiece);
            }
            room = buffer.size() - used;
            rc = SQLGetData(handle, index, SQL_C_CHAR, buffer.data() + used,
                            static_cast<SQLLEN>(room), &indicator);
        }
        // No more data ends the loop, keeping what is already in the buffer.
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!odbc::Succeeded(rc)) {
            odbc::Fail(SQL_HANDLE_STMT, handle, "Nie udało się odczytać kolumny " + column.name);
        }
        if (indicator == SQL_NULL_DATA) {
            value.kind = TMField::Kind::Null;
            value.text.clear();
            return;
        }
        // The indicator counts bytes, and unit turns it into characters for wide text.
        const std::size_t unit = wideText ? sizeof(SQLWCHAR) : 1;
        // The piece holds room - 1 characters plus the terminator when the text went on.
        const bool more =
            rc == SQL_SUCCESS_WITH_INFO &&
            (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) / unit >= room);
        if (!more) {
            used += static_cast<std::size_t>(indicator) / unit;
            break;
        }
        // Advancing by room - 1 leaves the terminator to be overwritten by the next piece.
        used += room - 1;
        if (wideText) {
            wideBuffer.resize(wideBuffer.size() * 2);
        } else {
            buffer.resize(buffer.size() * 2);
        }
    }
    value.kind = TMField::Kind::Text;
    if (wideText) {
        // Here used counts SQLWCHAR units, not bytes.
        value.text = odbc::FromWide(wideBuffer.data(), used);
    } else {
        value.text.assign(buffer.data(), used);
    }
}

// --- TMCustomDataSet ---------------------------------------------------------------------

TMCustomDataSet::TMCustomDataSet() = default;
TMCustomDataSet::~TMCustomDataSet() = default;

// Replacing the pointer destroys any earlier cursor, which releases its statement.
void TMCustomDataSet::Attach(std::unique_ptr<Cursor> cursor) {
    cursor_ = std::move(cursor);
}

void TMCustomDataSet::Close() noexcept {
    cursor_.reset();
}

bool TMCustomDataSet::GetActive() const {
    return cursor_ != nullptr;
}

// Being forward-only, the cursor has nothing to rewind: this is accepted only while it is still on
// the first row that Open fetched, and it does nothing else.
void TMCustomDataSet::First() {
    if (!cursor_) {
        ThrowClosed();
    }
    if (cursor_->row > 1) {
        throw EMException(kQueryErrorCode, "Zapytanie jest jednokierunkowe",
                          "Nie można wrócić do pierwszego wiersza");
    }
}

void TMCustomDataSet::Next() {
    if (!cursor_) {
        ThrowClosed();
    }
    // Once eof is set, Next does nothing, so no fetch follows SQL_NO_DATA.
    if (!cursor_->eof) {
        cursor_->Fetch();
    }
}

bool TMCustomDataSet::Eof() const {
    // A closed dataset reads as at its end instead of throwing.
    return !cursor_ || cursor_->eof;
}

TMField* TMCustomDataSet::FieldByName(const std::string& name) {
    if (!cursor_) {
        ThrowClosed();
    }
    // The first case-insensitive match wins when names repeat.
    for (Cursor::Column& column : cursor_->columns) {
        if (SameName(column.name, name)) {
            return column.field.get();
        }
    }
    throw EMException(kQueryErrorCode, "Nie znaleziono pola " + name,
                      "Wynik zapytania nie ma kolumny o nazwie " + name);
}

int TMCustomDataSet::FieldCount() const {
    // Gives 0 when closed instead of throwing.
    return cursor_ ? static_cast<int>(cursor_->columns.size()) : 0;
}

TMField* TMCustomDataSet::Fields(int index) {
    if (!cursor_) {
        ThrowClosed();
    }
    // at() throws std::out_of_range for an index past the end, and also for a negative one, which
    // the cast turns into a huge value.
    return cursor_->columns.at(static_cast<std::size_t>(index)).field.get();
}

// --- TKMQuery ----------------------------------------------------------------------------

TKMQuery::TKMQuery(void*) {}

// The query is closed before it leaves the connection's query set.
TKMQuery::~TKMQuery() {
    Close();
    if (database_ != nullptr) {
        database_->GetConnection().queries.erase(this);
    }
}

// Only true is accepted, and it changes nothing.
void TKMQuery::SetForwardOnly(bool value) {
    if (!value) {
        throw EMException(kQueryErrorCode, "Nieobsługiwany tryb zapytania",
                          "Zapytania są wyłącznie jednokierunkowe");
    }
}

void TKMQuery::SetCachedUpdates(bool value) {
    if (value) {
        throw EMException(kQueryErrorCode, "Nieobsługiwany tryb zapytania",
                          "Buforowane zmiany nie są obsługiwane");
    }
}

// Closing first frees the old statement before a new one is made. If Describe or Fetch throws, the
// local unique_ptr destroys the new cursor, which unregisters it and leaves the query closed.
void TKMQuery::Open() {
    Close();
    if (database_ == nullptr) {
        throw EMException(kQueryErrorCode, "Zapytanie nie jest powiązane z bazą danych",
                          "Wywołaj PowiazQuery przed Open");
    }
    TTarvaBazaDanych::Connection& connection = database_->GetConnection();
    odbc::StatementHandle statement = connection.NewStatement();
    connection.Execute(statement.get(), ApplyDialect(database_->GetDialekt(), sql_.GetText()));
    auto cursor = std::make_unique<Cursor>(connection, std::move(statement),
                                           database_->GetDialekt() == TDatabaseDialect::Sqlite);
    cursor->Describe();
    cursor->Fetch();
    Attach(std::move(cursor));
}
