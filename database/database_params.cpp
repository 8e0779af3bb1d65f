/*
 * TMParam's factories build a tagged value that holds text, an integer or a date-time, with kind_
 * saying which member counts. TBoundParams turns a list of them into one heap-allocated TValue per
 * parameter, each owning the buffer and length indicator that ODBC reads when the statement runs.
 * The dialect and wide flag given at construction decide each value's C and SQL types. Bind then
 * registers the values as 1-based input parameters, and since the driver keeps only their
 * addresses, the TBoundParams object must outlive the statement's execution.
 */
#include <algorithm>
#include <cstdio>

#include "database/database.h"
#include "database/database_dialect.h"
#include "database/database_odbc.h"
#include "platform/exceptions.h"

// --- TMParam -----------------------------------------------------------------------------

TMParam TMParam::Text(std::string value) {
    // Each factory sets kind_ and only the member that matches it, so a reader picks the getter by
    // Kind(), as TBoundParams does.
    TMParam param;
    param.kind_ = TKind::Text;
    param.text_ = std::move(value);
    return param;
}

TMParam TMParam::Integer(std::int64_t value) {
    TMParam param;
    param.kind_ = TKind::Integer;
    param.integer_ = value;
    return param;
}

TMParam TMParam::DateTime(TDateTime value) {
    TMParam param;
    param.kind_ = TKind::DateTime;
    param.dateTime_ = value;
    return param;
}

// --- TBoundParams ------------------------------------------------------------------------

namespace {

// "YYYY-MM-DD hh:mm:ss", as the timestamp escape of the moment holds it.
std::string TimestampText(const TDateTimeParts& p) {
    // With p.Year 7, Month 3, Day 5 and a zero time this gives "0007-03-05 00:00:00"; snprintf
    // cuts the text to the buffer rather than overrunning it.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second);
    return text;
}

}  // namespace

// One value and how it is bound.
struct odbc::TBoundParams::TValue {
    // The defaults describe narrow text, so SetNarrow only has to fill the text, size and
    // indicator.
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    // The column size passed to SQLBindParameter, in characters for text.
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    std::string narrow;
    std::basic_string<SQLWCHAR> wide;
    SQLBIGINT integer = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    // The data's length in bytes without a terminator; ODBC reads it at execution, so it must live
    // as long as the buffer.
    SQLLEN indicator = 0;

    void SetNarrow(std::string text) {
        narrow = std::move(text);
        // "abc" gives size 3 and indicator 3; "" gives size 1 and indicator 0, which binds an
        // empty string rather than NULL.
        size = std::max<SQLULEN>(narrow.size(), 1);
        indicator = static_cast<SQLLEN>(narrow.size());
    }
    // Returns the storage that matches cType; text buffers come from the owning strings, so those
    // must not change after Bind.
    SQLPOINTER Buffer() {
        switch (cType) {
            case SQL_C_WCHAR:
                return wide.data();
            case SQL_C_SBIGINT:
                return &integer;
            case SQL_C_TYPE_TIMESTAMP:
                return &timestamp;
            default:
                return narrow.data();
        }
    }
};

odbc::TBoundParams::TBoundParams(const TMParams& params, TDatabaseDialect dialect, bool wide) {
    for (const TMParam& param : params) {
        auto value = std::make_unique<TValue>();
        switch (param.Kind()) {
            case TMParam::TKind::Text:
                if (wide) {
                    value->cType = SQL_C_WCHAR;
                    value->sqlType = SQL_WVARCHAR;
                    value->wide = ToWide(param.GetText());
                    // Size counts SQLWCHAR units while the indicator counts bytes: three units
                    // with a 2-byte SQLWCHAR give size 3 and indicator 6.
                    value->size = std::max<SQLULEN>(value->wide.size(), 1);
                    value->indicator = static_cast<SQLLEN>(value->wide.size() * sizeof(SQLWCHAR));
                } else {
                    value->SetNarrow(param.GetText());
                }
                break;
            case TMParam::TKind::Integer:
                value->cType = SQL_C_SBIGINT;
                value->sqlType = SQL_BIGINT;
                // 19 digits, as in the largest signed 64-bit value.
                value->size = 19;
                value->integer = param.GetInteger();
                value->indicator = sizeof value->integer;
                break;
            case TMParam::TKind::DateTime: {
                const TDateTimeParts p = TdtTools::Decode(param.GetDateTime());
                // For SQLite the moment goes as narrow text, in the form SqliteTimestampText makes
                // of the "YYYY-MM-DD hh:mm:ss" string.
                if (dialect == TDatabaseDialect::Sqlite) {
                    value->SetNarrow(SqliteTimestampText(TimestampText(p)));
                    break;
                }
                // A timestamp to the whole second, as the escape's literal. (FreeTDS sends it
                // as datetime2 from TDS 7.3 on; against a datetime column a whole second
                // compares the same.)
                value->cType = SQL_C_TYPE_TIMESTAMP;
                value->sqlType = SQL_TYPE_TIMESTAMP;
                // 23 characters hold "YYYY-MM-DD hh:mm:ss.fff" with 3 fractional digits; the
                // fraction field is left at 0.
                value->size = 23;
                value->digits = 3;
                value->timestamp = {static_cast<SQLSMALLINT>(p.Year),
                                    static_cast<SQLUSMALLINT>(p.Month),
                                    static_cast<SQLUSMALLINT>(p.Day),
                                    static_cast<SQLUSMALLINT>(p.Hour),
                                    static_cast<SQLUSMALLINT>(p.Minute),
                                    static_cast<SQLUSMALLINT>(p.Second),
                                    0};
                value->indicator = sizeof value->timestamp;
                break;
            }
        }
        // Moving the unique_ptr keeps each TValue at its address when values_ grows.
        values_.push_back(std::move(value));
    }
}

odbc::TBoundParams::~TBoundParams() = default;

// Parameter numbers follow the order of params, from 1; Buffer() and the indicator point into the
// TValues, which must stay unchanged while the statement may use them.
void odbc::TBoundParams::Bind(SQLHSTMT statement) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
        TValue& value = *values_[i];
        Check(SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                               value.cType, value.sqlType, value.size, value.digits, value.Buffer(),
                               0, &value.indicator),
              SQL_HANDLE_STMT, statement,
              "Nie udało się powiązać parametru " + std::to_string(i + 1) + " polecenia");
    }
}
