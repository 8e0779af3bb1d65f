/*
 * Runs a query through ODBC and reads its result forward only. TKMQuery::Open builds the statement
 * text for the dialect, binds the parameters or writes them in for SQLite, executes it and wraps
 * the statement in a Cursor registered with the connection. Describe then binds the columns for
 * block fetches, a background reader may be started, and the first row is fetched before the
 * cursor is attached to the dataset. TMCustomDataSet's Next, Eof and field lookups read through
 * that Cursor, whose current row is a slot in a block of fetched rows, and values longer than
 * their cell are read whole into longText. Cursor::Release is the one teardown path, used by the
 * destructor and so by Close.
 */
#include <algorithm>
#include <cctype>
#include <optional>

#include "database/database.h"
#include "database/database_dialect.h"
#include "database/database_odbc.h"
#include "platform/exceptions.h"

namespace {

// The error code of every exception this file throws.
constexpr int kQueryErrorCode = 1003;

// Lengths are compared first; bytes go through unsigned char so that tolower gets a valid argument
// for bytes above 127.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The first line of the statement with its values written in, shortened, for the lines
// about waits.
std::string StatementHeadOf(const TMStrings& sql, const TMParams& params) {
    // A one-line statement of 150 characters becomes its first 100 plus " …"; a short first line
    // of a longer statement still gets " …" to show that more follows.
    constexpr std::size_t kMaxChars = 100;
    std::string head = sql.Count() > 0 ? StatementWithValues(sql[0], params) : std::string();
    if (sql.Count() > 1 || head.size() > kMaxChars) {
        head = head.substr(0, kMaxChars) + " …";
    }
    return head;
}

// Marked noreturn so callers such as FieldByName and Fields need no value after it.
[[noreturn]] void ThrowClosed() {
    throw EMException(kQueryErrorCode, "Zapytanie nie jest otwarte",
                      "Operacja wymaga otwartego zapytania");
}

}  // namespace

// --- TMStrings ---------------------------------------------------------------------------

void TMStrings::SetText(const std::string& text) {
    // Lines are split on '\n' and a '\r' before it is dropped, so "a\r\nb\n" gives "a" and "b": a
    // final newline adds no empty line, "a\n\nb" keeps the empty middle line, and empty text gives
    // no lines.
    lines_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') {
            --stop;
        }
        lines_.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
}

// Lines are joined by "\r\n" with none after the last, so lines {"a", ""} give "a\r\n", which
// SetText reads back as {"a"}.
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

namespace {

// Zero leaves the choice of rows per block to Describe.
std::size_t rowsPerBlockForTesting = 0;

// Characters of a text cell: the column's size, within limits; longer values are read
// whole when they come.
std::size_t TextCellChars(SQLULEN columnSize) {
    // A size of 0 (unknown) or 5000 gives 256 characters; a size of 40 gives 40.
    constexpr std::size_t kDefaultChars = 256;
    constexpr std::size_t kMaxChars = 1024;
    return columnSize == 0 || columnSize > kMaxChars ? kDefaultChars : columnSize;
}

// A floating-point value in the SQLite dialect's exact form: up to 20 digits, a sign, a
// point and an exponent.
constexpr std::size_t kExactFloatChars = 32;

}  // namespace

void odbc::SetRowsPerBlockForTesting(std::size_t rows) {
    rowsPerBlockForTesting = rows;
}

// Only text cells can be cut. The indicator holds the value's full length in bytes, and the cell
// also needs room for a terminator: a narrow cell 33 bytes wide takes 32 bytes, so indicator 32
// fits and 33 is cut. SQL_NO_TOTAL, an unknown length, counts as cut so the value is read whole.
bool TMField::Column::TruncatedAt(const std::vector<SQLLEN>& cellIndicators,
                                  std::size_t row) const {
    if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR) {
        return false;
    }
    const SQLLEN indicator = cellIndicators[row];
    if (indicator == SQL_NULL_DATA) {
        return false;
    }
    const std::size_t terminator = kind == Kind::WideText ? sizeof(SQLWCHAR) : 1;
    return indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) + terminator > width;
}

TMCustomDataSet::Cursor::Cursor(TTarvaBazaDanych::Connection& owner, odbc::StatementHandle handle,
                                bool sqliteDialect)
    : connection(&owner), statement(std::move(handle)), sqlite(sqliteDialect) {
    // The registration is undone only by Release.
    connection->cursors.insert(this);
}

TMCustomDataSet::Cursor::~Cursor() {
    Release();
}

// The reader goes first because its thread uses the statement; the result is then closed and the
// handle freed. A second call finds the reader, the statement and the connection already gone and
// only resets the flags.
void TMCustomDataSet::Cursor::Release() noexcept {
    if (reader) {
        reader.reset();  // its thread ends before the statement goes
        if (connection != nullptr) {
            connection->readingAhead = false;
        }
    }
    if (statement) {
        // A driver ends a result not read to its end by asking the server; the wait is
        // known, so that a stop can cancel it.
        std::optional<odbc::TWaitScope> wait;
        if (connection != nullptr) {
            try {
                wait.emplace(*connection, statement.get(), "zamknięcie wyniku polecenia",
                             connection->limits.Statement);
            } catch (...) {
                // Closed without a recorded wait: a stop cannot cancel this one.
            }
        }
        SQLFreeStmt(statement.get(), SQL_CLOSE);
        // The wait ends while the handle it names still exists.
        wait.reset();
        statement.reset();
    }
    if (connection != nullptr) {
        connection->cursors.erase(this);
        connection = nullptr;
    }
    // After release the cursor reads as at its end and on no row.
    eof = true;
    position.onRow = false;
}

// Maps each column's SQL type to the Kind, C type and per-row buffer width in bytes used to bind
// it; Describe multiplies the width by the rows in a block.
void TMCustomDataSet::Cursor::DescribeColumns() {
    using Kind = TMField::Column::Kind;
    SQLHSTMT handle = statement.get();
    SQLSMALLINT count = 0;
    odbc::Check(SQLNumResultCols(handle, &count), SQL_HANDLE_STMT, handle,
                "Nie udało się odczytać kolumn wyniku");
    columns.clear();
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        odbc::Check(SQLDescribeCol(handle, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name,
                                   &nameLength, &type, &size, &digits, &nullable),
                    SQL_HANDLE_STMT, handle, "Nie udało się odczytać opisu kolumny");
        auto column = std::make_unique<TMField::Column>();
        column->name = reinterpret_cast<char*>(name);
        // Every column reads the cursor's current row through this shared pointer.
        column->position = &position;
        switch (type) {
            case SQL_BIT:
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIGINT:
                column->kind = Kind::Integer;
                column->cType = SQL_C_SBIGINT;
                // Every integer type up to BIGINT is read as a signed 64-bit value.
                column->width = sizeof(SQLBIGINT);
                break;
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE:
                column->kind = Kind::Float;
                column->cType = SQL_C_DOUBLE;
                column->width = sizeof(SQLDOUBLE);
                break;
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                // Exact decimals (money) as the driver's text, never through a double.
                column->kind = Kind::Text;
                column->cType = SQL_C_CHAR;
                // Room for the digits, sign, point and terminator of the driver's text.
                column->width = 64;
                break;
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TYPE_TIMESTAMP:
            case SQL_DATE:
            case SQL_TIME:
            case SQL_TIMESTAMP:
                if (!sqlite) {
                    column->kind = Kind::Timestamp;
                    column->cType = SQL_C_TYPE_TIMESTAMP;
                    column->width = sizeof(SQL_TIMESTAMP_STRUCT);
                    break;
                }
                // SQLite keeps dates as text in more than one form (and its driver reads a
                // date it cannot parse as null): we parse them ourselves.
                column->kind = Kind::Text;
                column->cType = SQL_C_CHAR;
                column->width = 64;
                break;
            default:
                // Column size 40 gives a wide cell of (40 + 1) * 2 = 82 bytes with a 2-byte
                // SQLWCHAR, or a narrow cell of 40 * 4 + 1 = 161 bytes; an unknown size gives 256
                // characters, 1025 narrow bytes.
                if (connection->wide) {
                    column->kind = Kind::WideText;
                    column->cType = SQL_C_WCHAR;
                    column->width = (TextCellChars(size) + 1) * sizeof(SQLWCHAR);
                } else {
                    // UTF-8: up to 4 bytes a character.
                    column->kind = Kind::Text;
                    column->cType = SQL_C_CHAR;
                    column->width = TextCellChars(size) * 4 + 1;
                }
                break;
        }
        columns.push_back(std::move(column));
    }
}

// When any column is Float, SqliteWithExactFloats rewrites the statement so those columns come
// back as text; an empty result means no rewrite and the doubles stay. Otherwise the rewritten
// statement runs with the same parameters, the columns are described again, and the float columns
// become exact text cells of kExactFloatChars bytes.
void TMCustomDataSet::Cursor::ReadFloatsExactly(const std::string& text) {
    using Kind = TMField::Column::Kind;
    std::vector<std::string> names;
    std::vector<bool> floating;
    for (const auto& column : columns) {
        names.push_back(column->name);
        floating.push_back(column->kind == Kind::Float);
    }
    if (std::find(floating.begin(), floating.end(), true) == floating.end()) {
        return;
    }
    const std::string exact = SqliteWithExactFloats(text, names, floating);
    if (exact.empty()) {
        return;
    }
    // In step mode the driver has only prepared the statement so far: running it again
    // costs one more preparation. (Outside step mode it has read the whole result already.)
    SQLHSTMT handle = statement.get();
    SQLFreeStmt(handle, SQL_CLOSE);
    // The shown form is rewritten only when parameters are bound, in the same way as the
    // statement.
    const std::string exactShown = params ? SqliteWithExactFloats(shown, names, floating) : "";
    connection->Execute(handle, exact, params.get(), params ? &exactShown : nullptr);
    DescribeColumns();
    // The rewrite must keep every column in place, since floating is indexed by the original
    // positions.
    if (columns.size() != floating.size()) {
        throw EMException(kQueryErrorCode, "Nie udało się odczytać kolumn wyniku",
                          "Liczba kolumn zmieniła się po przepisaniu polecenia");
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (floating[i]) {
            TMField::Column& column = *columns[i];
            column.kind = Kind::Float;
            column.exactText = true;
            column.cType = SQL_C_CHAR;
            column.width = kExactFloatChars;
        }
    }
}

void TMCustomDataSet::Cursor::Describe(const std::string& text) {
    DescribeColumns();
    if (sqlite) {
        ReadFloatsExactly(text);
    }
    // Each cell counts with its indicator: a BIGINT and a 161-byte text with an 8-byte SQLLEN give
    // 8 + 8 + 161 + 8 = 185 bytes a row, and kBlockBytes / 185 is then clamped to 1 through
    // kMaxRowsPerBlock.
    std::size_t rowBytes = 0;
    for (const auto& column : columns) {
        rowBytes += column->width + sizeof(SQLLEN);
    }
    // A statement with no result columns binds nothing; Fetch then reports the end at once.
    if (columns.empty()) {
        return;
    }
    if (rowsPerBlockForTesting > 0) {
        rowsPerBlock = rowsPerBlockForTesting;
    } else if (connection->readsInsideBlocks) {
        rowsPerBlock =
            std::clamp<std::size_t>(odbc::kBlockBytes / rowBytes, 1, odbc::kMaxRowsPerBlock);
    } else {
        // Without positioning inside a block the driver reads one row at a time, so SQLGetData can
        // always reach the current row's long values.
        rowsPerBlock = 1;
    }
    rowStatus.assign(rowsPerBlock, SQL_ROW_SUCCESS);
    SQLHSTMT handle = statement.get();
    std::vector<std::vector<char>*> cells;
    std::vector<std::vector<SQLLEN>*> cellIndicators;
    for (auto& column : columns) {
        // Cells start zeroed and marked null.
        column->cells.assign(column->width * rowsPerBlock, 0);
        column->indicators.assign(rowsPerBlock, SQL_NULL_DATA);
        cells.push_back(&column->cells);
        cellIndicators.push_back(&column->indicators);
    }
    odbc::Check(SQLSetStmtAttr(handle, SQL_ATTR_ROW_BIND_TYPE,
                               reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
                SQL_HANDLE_STMT, handle, "Nie udało się ustawić odczytu blokami");
    odbc::Check(SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE,
                               reinterpret_cast<SQLPOINTER>(rowsPerBlock), 0),
                SQL_HANDLE_STMT, handle, "Nie udało się ustawić odczytu blokami");
    Bind(std::move(cells), std::move(cellIndicators), &fetched, rowStatus.data());
}

// The driver keeps these pointers until the columns are bound again or the statement goes, so the
// vectors must not be reallocated meanwhile. Bound by column, row k's cell of a column starts k *
// width bytes into its buffer.
void TMCustomDataSet::Cursor::Bind(std::vector<std::vector<char>*> cells,
                                   std::vector<std::vector<SQLLEN>*> cellIndicators,
                                   SQLULEN* fetchedRows, SQLUSMALLINT* statuses) {
    SQLHSTMT handle = statement.get();
    odbc::Check(SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, fetchedRows, 0), SQL_HANDLE_STMT,
                handle, "Nie udało się ustawić odczytu blokami");
    odbc::Check(SQLSetStmtAttr(handle, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_HANDLE_STMT,
                handle, "Nie udało się ustawić odczytu blokami");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TMField::Column& column = *columns[i];
        odbc::Check(
            SQLBindCol(handle, static_cast<SQLUSMALLINT>(i + 1), column.cType, cells[i]->data(),
                       static_cast<SQLLEN>(column.width), cellIndicators[i]->data()),
            SQL_HANDLE_STMT, handle, "Nie udało się powiązać kolumny " + column.name);
    }
}

// Started at most once; readingAhead stays set on the connection until Release ends the reader.
void TMCustomDataSet::Cursor::ReadAhead() {
    if (columns.empty() || reader) {
        return;
    }
    reader = std::make_unique<TBlockReader>(*this);
    connection->readingAhead = true;
}

// Without a statement or columns the cursor is at its end; with a reader rows come from its
// blocks; otherwise the next slot of the current block is used, or a new block is fetched. The row
// count drives First's check.
void TMCustomDataSet::Cursor::Fetch() {
    if (!statement || columns.empty()) {
        eof = true;
        position.onRow = false;
        return;
    }
    if (reader) {
        FetchAhead();
        return;
    }
    // With fetched = 3 the indexes 0, 1 and 2 come from the block; at index 2, 3 is not below 3,
    // so the next block is fetched.
    if (position.onRow && position.index + 1 < fetched) {
        ++position.index;
    } else {
        FetchBlock();
        if (eof) {
            return;
        }
    }
    ++row;
    // A row's error in the block status is raised only when that row is reached, so the rows
    // before it are still delivered.
    if (rowStatus[position.index] == SQL_ROW_ERROR) {
        odbc::Fail(SQL_HANDLE_STMT, statement.get(), "Nie udało się odczytać wiersza wyniku");
    }
    ReadLongValues();
}

// fetched is cleared before SQLFetch, which writes it through SQL_ATTR_ROWS_FETCHED_PTR; a success
// with no rows counts as the end, like SQL_NO_DATA. The recorded wait lets a stop cancel the
// fetch.
void TMCustomDataSet::Cursor::FetchBlock() {
    SQLHSTMT handle = statement.get();
    position.onRow = false;
    fetched = 0;
    odbc::TWaitScope wait(*connection, handle, awaited, connection->limits.Statement);
    const SQLRETURN rc = SQLFetch(handle);
    if (rc == SQL_NO_DATA || (odbc::Succeeded(rc) && fetched == 0)) {
        eof = true;
        return;
    }
    wait.Check(rc, SQL_HANDLE_STMT, handle, "Nie udało się odczytać wiersza wyniku");
    eof = false;
    position.index = 0;
    position.onRow = true;
}

void TMCustomDataSet::Cursor::FetchAhead() {
    // Not on a row, next equals fetched, which forces a new block; a block of zero rows leads
    // straight to another Take.
    std::size_t next = position.onRow ? position.index + 1 : fetched;
    // A block's failure comes after its rows; its end ends the rows.
    while (next >= fetched) {
        position.onRow = false;
        if (taken.failure) {
            eof = true;
            std::rethrow_exception(taken.failure);
        }
        if (taken.end) {
            eof = true;
            return;
        }
        // The buffers swapped out into taken go back to the reader with the next Take.
        reader->Take(taken);
        nextLongValue = 0;
        fetched = taken.fetched;
        next = 0;
        if (fetched > 0) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                columns[i]->cells.swap(taken.cells[i]);
                columns[i]->indicators.swap(taken.indicators[i]);
            }
        }
    }
    eof = false;
    position.index = next;
    position.onRow = true;
    ++row;
    // The reader has checked the rows and read their long values.
    for (auto& column : columns) {
        column->longValue = false;
    }
    // Long values are consumed in order and only while their row is the current one, so they must
    // come in row order.
    while (nextLongValue < taken.longValues.size() &&
           taken.longValues[nextLongValue].row == position.index) {
        auto& value = taken.longValues[nextLongValue++];
        TMField::Column& column = *columns[value.column];
        if (value.text) {
            column.longText = std::move(*value.text);
            column.longValue = true;
        } else {
            // A long value without text marks its cell null.
            column.indicators[position.index] = SQL_NULL_DATA;
        }
    }
}

// With one row per block the driver already stands on the row. Otherwise SQLSetPos, whose rows
// count from 1, moves onto it so SQLGetData can read it; if the driver cannot position inside
// blocks the read fails with an error naming the column.
void TMCustomDataSet::Cursor::PositionOn(std::size_t index, const TMField::Column& column) {
    if (rowsPerBlock == 1) {
        return;
    }
    if (!connection->readsInsideBlocks ||
        !odbc::Succeeded(SQLSetPos(statement.get(), static_cast<SQLSETPOSIROW>(index + 1),
                                   SQL_POSITION, SQL_LOCK_NO_CHANGE))) {
        throw EMException(kQueryErrorCode, "Nie udało się odczytać kolumny " + column.name,
                          "Wartość jest dłuższa niż bufor, a sterownik nie pozwala "
                          "doczytać jej w bloku wierszy");
    }
}

// Each row clears the longValue flags, positions at most once and only when a cut cell is found,
// then reads each cut cell whole.
void TMCustomDataSet::Cursor::ReadLongValues() {
    bool positioned = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TMField::Column& column = *columns[i];
        column.longValue = false;
        if (!column.Truncated()) {
            continue;
        }
        if (!positioned) {
            PositionOn(position.index, column);
            positioned = true;
        }
        auto text = ReadLongValue(static_cast<SQLUSMALLINT>(i + 1), column);
        if (!text) {
            column.indicators[position.index] = SQL_NULL_DATA;
            continue;
        }
        column.longText = std::move(*text);
        column.longValue = true;
    }
}

// The value is read in pieces into a buffer that doubles. A 10000-byte narrow value with room
// 4096: the first piece keeps 4095 bytes, the buffer grows to 8192 with room 4097, the remaining
// 5905 bytes still do not fit with a terminator, so 4096 more are kept; at 16384 bytes the last
// 1809 fit, giving 10000.
std::optional<std::string> TMCustomDataSet::Cursor::ReadLongValue(SQLUSMALLINT index,
                                                                  const TMField::Column& column) {
    SQLHSTMT handle = statement.get();
    const bool wideText = column.kind == TMField::Column::Kind::WideText;
    const std::size_t unit = wideText ? sizeof(SQLWCHAR) : 1;
    // The whole value, in pieces of a growing buffer.
    std::vector<char> buffer(std::max<std::size_t>(column.width * 2, 4096));
    std::size_t used = 0;  // bytes
    odbc::TWaitScope wait(*connection, handle, awaited, connection->limits.Statement);
    for (;;) {
        SQLLEN indicator = 0;
        const std::size_t room = buffer.size() - used;
        const SQLRETURN rc = SQLGetData(handle, index, column.cType, buffer.data() + used,
                                        static_cast<SQLLEN>(room), &indicator);
        // SQL_NO_DATA after a piece means the value has been read to its end.
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!odbc::Succeeded(rc)) {
            wait.Fail(SQL_HANDLE_STMT, handle, "Nie udało się odczytać kolumny " + column.name);
        }
        if (indicator == SQL_NULL_DATA) {
            return std::nullopt;
        }
        // The piece holds room - unit bytes plus the terminator when the text went on.
        const bool more =
            rc == SQL_SUCCESS_WITH_INFO &&
            (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) + unit > room);
        if (!more) {
            used += static_cast<std::size_t>(indicator);
            break;
        }
        used += room - unit;
        buffer.resize(buffer.size() * 2);
    }
    std::string text;
    if (wideText) {
        // used / unit code units are converted to UTF-8.
        odbc::AppendFromWide(text, reinterpret_cast<const SQLWCHAR*>(buffer.data()), used / unit);
    } else {
        text.assign(buffer.data(), used);
    }
    return text;
}

// --- TMCustomDataSet ---------------------------------------------------------------------

TMCustomDataSet::TMCustomDataSet() = default;
TMCustomDataSet::~TMCustomDataSet() = default;

void TMCustomDataSet::Attach(std::unique_ptr<Cursor> cursor) {
    cursor_ = std::move(cursor);
}

// Destroying the cursor runs its Release.
void TMCustomDataSet::Close() noexcept {
    cursor_.reset();
}

bool TMCustomDataSet::GetActive() const {
    return cursor_ != nullptr;
}

// Open has already fetched the first row, so First is accepted only until a second row has been
// read.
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
    // At the end Next does nothing.
    if (!cursor_->eof) {
        cursor_->Fetch();
    }
}

bool TMCustomDataSet::Eof() const {
    return !cursor_ || cursor_->eof;
}

// Returns the first column whose name matches regardless of ASCII case, and throws when none does.
TMField* TMCustomDataSet::FieldByName(const std::string& name) {
    if (!cursor_) {
        ThrowClosed();
    }
    for (const auto& column : cursor_->columns) {
        if (SameName(column->name, name)) {
            return &column->field;
        }
    }
    throw EMException(kQueryErrorCode, "Nie znaleziono pola " + name,
                      "Wynik zapytania nie ma kolumny o nazwie " + name);
}

int TMCustomDataSet::FieldCount() const {
    return cursor_ ? static_cast<int>(cursor_->columns.size()) : 0;
}

TMField* TMCustomDataSet::Fields(int index) {
    if (!cursor_) {
        ThrowClosed();
    }
    // at() throws std::out_of_range for an index outside the columns, including a negative one.
    return &cursor_->columns.at(static_cast<std::size_t>(index))->field;
}

// --- TKMQuery ----------------------------------------------------------------------------

TKMQuery::TKMQuery(void*) {}

TKMQuery::~TKMQuery() {
    // The cursor is released before the query leaves the connection's set of queries.
    Close();
    if (database_ != nullptr) {
        database_->GetConnection().queries.erase(this);
    }
}

void TKMQuery::SetForwardOnly(bool value) {
    // Only forward-only reading is accepted.
    if (!value) {
        throw EMException(kQueryErrorCode, "Nieobsługiwany tryb zapytania",
                          "Zapytania są wyłącznie jednokierunkowe");
    }
}

void TKMQuery::SetCachedUpdates(bool value) {
    // Only the mode without cached updates is accepted.
    if (value) {
        throw EMException(kQueryErrorCode, "Nieobsługiwany tryb zapytania",
                          "Buforowane zmiany nie są obsługiwane");
    }
}

void TKMQuery::Open() {
    // A reopened query releases its previous cursor before a new statement is made.
    Close();
    if (database_ == nullptr) {
        throw EMException(kQueryErrorCode, "Zapytanie nie jest powiązane z bazą danych",
                          "Wywołaj PowiazQuery przed Open");
    }
    TTarvaBazaDanych::Connection& connection = database_->GetConnection();
    const TDatabaseDialect dialect = database_->GetDialekt();
    // SQLite's driver steps through a result only when the statement has no parameters
    // (with them it reads the whole result into memory first): for SQLite the values are
    // written into the query as the dialect's literals.
    const bool bind = !params_.empty() && dialect != TDatabaseDialect::Sqlite;
    const std::string text = ApplyDialect(
        dialect,
        bind || params_.empty() ? sql_.GetText() : StatementWithValues(sql_.GetText(), params_));
    // The values outlive the statement they are bound to.
    std::unique_ptr<odbc::TBoundParams> params;
    std::string shown;
    if (bind) {
        params = std::make_unique<odbc::TBoundParams>(params_, dialect, connection.wide);
        shown = ApplyDialect(dialect, StatementWithValues(sql_.GetText(), params_));
    }
    odbc::StatementHandle statement = connection.NewStatement();
    connection.Execute(statement.get(), text, params.get(), params ? &shown : nullptr);
    auto cursor = std::make_unique<Cursor>(connection, std::move(statement),
                                           dialect == TDatabaseDialect::Sqlite);
    // Names the wait recorded while fetching, with the start of the statement.
    cursor->awaited = "wiersze wyniku polecenia " + StatementHeadOf(sql_, params_);
    // The bound values move into the cursor so they live as long as its statement.
    cursor->params = std::move(params);
    cursor->shown = std::move(shown);
    // Describe runs before any fetch, the reader needs the described columns, and the first fetch
    // makes Eof right at once; attaching last leaves the dataset closed if any step throws.
    cursor->Describe(text);
    if (readAhead_) {
        cursor->ReadAhead();
    }
    cursor->Fetch();
    Attach(std::move(cursor));
}
