/*
 * Converts the current row's value of a bound result column into the type a caller asks for. Each
 * TMField reads through its Column: the cell at the cursor's row index, the indicator for null and
 * byte length, and longText when the value overflowed its cell. The numeric and date getters first
 * use the column's own kind (NonTextValue or direct cell reads) and fall back to parsing the text.
 * Failures raise EMException naming the field and the text. GetAsText returns a view of the cell,
 * longText or the mutable scratch, which a later read of the same column may overwrite.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "database/database.h"
#include "database/database_dialect.h"
#include "database/database_odbc.h"
#include "platform/exceptions.h"

namespace {

// The error code every exception raised in this file carries.
constexpr int kFieldErrorCode = 1004;

using Kind = TMField::Column::Kind;

// The title names the field; the description quotes the text and appends `what`, a phrase each
// caller supplies to finish the sentence.
[[noreturn]] void ThrowNotA(const std::string& field, std::string_view text,
                            const std::string& what) {
    throw EMException(kFieldErrorCode, "Nieprawidłowa wartość pola " + field,
                      "'" + std::string(text) + "' nie jest " + what);
}

// Only spaces and tabs are removed, not newlines.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseDouble(std::string_view text, double& value) {
    const std::string_view t = Trimmed(text);
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    // std::from_chars rejects a leading '+', so it is stepped over here. The `begin != end` test
    // then refuses both "" and a lone "+".
    if (begin != end && *begin == '+') {
        ++begin;
    }
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && begin != end;
}

// The shortest of 15, 16 or 17 significant digits that reads back as the value.
std::string NumberText(double value) {
    char text[32];
    // Only 15 and 16 digits are tried here; 17 always reads back. For 0.1, 15 digits give "0.1".
    // For 0.1+0.2, both "0.3" and "0.3000000000000000" read back as 0.3, so "%.17g" gives
    // "0.30000000000000004".
    for (int digits = 15; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        double back = 0;
        std::from_chars(text, text + std::strlen(text), back);
        if (back == value) {
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string TimestampText(TDateTime value) {
    const TDateTimeParts p = TdtTools::Decode(value);
    char text[40];
    // Milliseconds are written only when non-zero, giving "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD
    // hh:mm:ss.fff".
    if (p.Millisecond != 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month,
                      p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day,
                      p.Hour, p.Minute, p.Second);
    }
    return text;
}

template <typename T>
T CellAs(const TMField::Column& column) {
    T value;
    // memcpy reads the value from a char buffer whose position need not be aligned for T, without
    // breaking aliasing rules.
    std::memcpy(&value, column.Cell(), sizeof value);
    return value;
}

// The current value of a Float column (not null).
double FloatOf(const TMField::Column& column) {
    // Without exactText the cell holds a binary SQLDOUBLE. With it, the text comes from longText
    // after an overflow, or else from the cell, whose indicator gives its byte length. The caller
    // must have ruled out null first.
    if (!column.exactText) {
        return CellAs<SQLDOUBLE>(column);
    }
    const std::string_view text =
        column.longValue
            ? std::string_view(column.longText)
            : std::string_view(column.Cell(),
                               static_cast<std::size_t>(column.indicators[column.position->index]));
    const auto value = ExactFloatFromText(text);
    if (!value) {
        ThrowNotA(column.name, text, "liczbą");
    }
    return *value;
}

// A whole number from a floating-point value, rounded half away from zero; a value that
// no 64-bit integer holds is refused.
std::int64_t WholeNumber(const std::string& field, double value) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    const double rounded = std::round(value);
    // The negated test also refuses NaN, since every comparison with NaN is false. The range is
    // [-2^63, 2^63), because 2^63 itself exceeds INT64_MAX. For example, 2.5 rounds to 3 and -2.5
    // to -3.
    if (!(rounded >= -kLimit && rounded < kLimit)) {
        ThrowNotA(field, NumberText(value), "liczbą całkowitą z dopuszczalnego zakresu");
    }
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

const std::string& TMField::GetFieldName() const {
    return column_->name;
}

bool TMField::GetIsNull() const {
    return column_->IsNull();
}

std::string_view TMField::GetAsText() const {
    const Column& column = *column_;
    if (column.IsNull()) {
        return {};
    }
    switch (column.kind) {
        case Kind::Integer:
            // `scratch` is mutable so a const getter can keep the text form alive behind the
            // returned view.
            column.scratch = std::to_string(CellAs<SQLBIGINT>(column));
            return column.scratch;
        case Kind::Float:
            column.scratch = NumberText(FloatOf(column));
            return column.scratch;
        case Kind::Timestamp:
            column.scratch = TimestampText(*NonTextValue());
            return column.scratch;
        case Kind::Text:
            if (column.longValue) {
                return column.longText;
            }
            // For narrow text, the indicator is the value's byte length inside the cell.
            return {column.Cell(),
                    static_cast<std::size_t>(column.indicators[column.position->index])};
        case Kind::WideText:
            if (column.longValue) {
                return column.longText;
            }
            column.scratch.clear();
            odbc::AppendFromWide(
                column.scratch, reinterpret_cast<const SQLWCHAR*>(column.Cell()),
                static_cast<std::size_t>(column.indicators[column.position->index]) /
                    sizeof(SQLWCHAR));
            return column.scratch;
    }
    return {};
}

std::string TMField::GetAsString() const {
    return std::string(GetAsText());
}

std::int64_t TMField::GetAsLargeInt() const {
    const Column& column = *column_;
    if (column.IsNull()) {
        // A null value reads as 0, not as an error.
        return 0;
    }
    switch (column.kind) {
        case Kind::Integer:
            return CellAs<SQLBIGINT>(column);
        case Kind::Float:
            return WholeNumber(column.name, FloatOf(column));
        case Kind::Timestamp:
            // The encoded moment is cast, which truncates it toward zero.
            return static_cast<std::int64_t>(*NonTextValue());
        case Kind::Text:
        case Kind::WideText:
            break;
    }
    const std::string_view original = GetAsText();
    const std::string_view text = Trimmed(original);
    std::int64_t whole = 0;
    // Text is first read as an exact integer, then as a double rounded by WholeNumber: " 42 "
    // gives 42, "2.5" gives 3, and "abc" raises.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
        return whole;
    }
    double number = 0;
    if (!ParseDouble(text, number)) {
        ThrowNotA(column.name, original, "liczbą całkowitą");
    }
    return WholeNumber(column.name, number);
}

int TMField::GetAsInteger() const {
    const std::int64_t value = GetAsLargeInt();
    // The 64-bit value is range-checked so that narrowing never wraps silently.
    if (value < INT32_MIN || value > INT32_MAX) {
        ThrowNotA(column_->name, std::to_string(value), "liczbą całkowitą 32-bitową");
    }
    return static_cast<int>(value);
}

std::optional<double> TMField::NonTextValue() const {
    const Column& column = *column_;
    if (column.IsNull()) {
        // Null gives 0.0 rather than nullopt, so GetAsExtended and GetAsDateTime return 0 for
        // null; nullopt means a text column that the caller must parse.
        return 0.0;
    }
    switch (column.kind) {
        case Kind::Integer:
            return static_cast<double>(CellAs<SQLBIGINT>(column));
        case Kind::Float:
            return FloatOf(column);
        case Kind::Timestamp: {
            const auto ts = CellAs<SQL_TIMESTAMP_STRUCT>(column);
            // The ODBC fraction counts nanoseconds; dividing by 1,000,000 yields milliseconds.
            return TdtTools::Encode({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                     static_cast<int>(ts.fraction / 1'000'000)});
        }
        case Kind::Text:
        case Kind::WideText:
            break;
    }
    return std::nullopt;
}

double TMField::GetAsExtended() const {
    if (const auto number = NonTextValue()) {
        return *number;
    }
    const std::string_view text = GetAsText();
    double number = 0;
    if (!ParseDouble(text, number)) {
        ThrowNotA(column_->name, text, "liczbą");
    }
    return number;
}

TScaledNumber TMField::GetAsScaled() const {
    const Column& column = *column_;
    if (column.IsNull()) {
        return {};
    }
    switch (column.kind) {
        case Kind::Integer:
            return CellAs<SQLBIGINT>(column);
        case Kind::Float:
            return TScaledNumber::FromDouble(FloatOf(column));
        case Kind::Timestamp:
            // ThrowNotA never returns, so a Timestamp never falls through to the text parse.
            ThrowNotA(column.name, GetAsText(), "liczbą");
        case Kind::Text:
        case Kind::WideText:
            break;
    }
    const std::string_view text = GetAsText();
    const auto number = TScaledNumber::Parse(text);
    if (!number) {
        ThrowNotA(column.name, text, "liczbą");
    }
    return *number;
}

TDateTime TMField::GetAsDateTime() const {
    if (const auto number = NonTextValue()) {
        return *number;
    }
    const std::string_view text = GetAsText();
    TDateTime value = 0;
    // Text is trimmed and parsed as a database date. A numeric or timestamp column is returned
    // above as an encoded moment.
    if (!TdtTools::TryFromDatabaseText(Trimmed(text), value)) {
        ThrowNotA(column_->name, text, "datą");
    }
    return value;
}
