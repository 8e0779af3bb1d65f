/*
 * Converts a TMField's tagged value (Null, Integer, Float, Timestamp or Text) to the type asked
 * for. Non-text kinds convert directly, and Null reads as an empty string, 0 or 0.0. Text is
 * trimmed of spaces and tabs and parsed. Text that does not parse raises EMException naming the
 * field and giving the untrimmed text.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/database.h"
#include "platform/exceptions.h"

namespace {

constexpr int kFieldErrorCode = 1004;

[[noreturn]] void ThrowNotA(const std::string& field, const std::string& text,
                            const std::string& what) {
    throw EMException(kFieldErrorCode, "Nieprawidłowa wartość pola " + field,
                      "'" + text + "' nie jest " + what);
}

std::string Trimmed(const std::string& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.substr(start, end - start);
}

// from_chars rejects a leading '+', so it is skipped first. The whole trimmed text must be
// consumed and at least one character parsed: " 1.5 " succeeds, while "1.5x" and "+" fail.
bool ParseDouble(const std::string& text, double& value) {
    const std::string t = Trimmed(text);
    const char* begin = t.data();
    if (!t.empty() && t[0] == '+') {
        ++begin;
    }
    const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size() && begin != end;
}

std::string NumberText(double value) {
    char text[32];
    // %.15g gives the shortest form for up to 15 significant digits, for example 0.1 as "0.1" and
    // 1e20 as "1e+20".
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string TimestampText(TDateTime value) {
    const TDateTimeParts p = TdtTools::Decode(value);
    char text[40];
    // The fraction is printed only when the milliseconds are nonzero, so whole seconds end at
    // ":ss".
    if (p.Millisecond != 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month,
                      p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day,
                      p.Hour, p.Minute, p.Second);
    }
    return text;
}

}  // namespace

bool TMField::GetIsNull() const {
    return value_->kind == Kind::Null;
}

std::string TMField::GetAsString() const {
    switch (value_->kind) {
        case Kind::Null:
            return {};
        case Kind::Integer:
            return std::to_string(value_->integer);
        case Kind::Float:
            return NumberText(value_->number);
        case Kind::Timestamp:
            return TimestampText(value_->timestamp);
        case Kind::Text:
            break;
    }
    // Only Text leaves the switch by break and reaches this return.
    return value_->text;
}

int TMField::GetAsInteger() const {
    switch (value_->kind) {
        case Kind::Null:
            return 0;
        case Kind::Integer:
            return static_cast<int>(value_->integer);
        case Kind::Float:
            // lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
            return static_cast<int>(std::lround(value_->number));
        case Kind::Timestamp:
            // The cast drops the fractional part of the date-time number.
            return static_cast<int>(value_->timestamp);
        case Kind::Text:
            break;
    }
    const std::string text = Trimmed(value_->text);
    long long whole = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    // Text is tried as an integer first; "+5" fails here because of the sign and "7.6" fails
    // because text remains, so both go on to the double parse.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
        return static_cast<int>(whole);
    }
    double number = 0;
    // The double path rounds, so "7.6" gives 8 and "+5" gives 5; magnitudes of 2^31 or more fall
    // through to the exception.
    if (ParseDouble(text, number) && std::fabs(number) < 2147483648.0) {
        return static_cast<int>(std::lround(number));
    }
    ThrowNotA(name_, value_->text, "liczbą całkowitą");
}

// Returns nullopt only for Text, which tells callers to parse the text themselves.
std::optional<double> TMField::NonTextValue() const {
    switch (value_->kind) {
        case Kind::Null:
            return 0.0;
        case Kind::Integer:
            return static_cast<double>(value_->integer);
        case Kind::Float:
            return value_->number;
        case Kind::Timestamp:
            return value_->timestamp;
        case Kind::Text:
            break;
    }
    return std::nullopt;
}

double TMField::GetAsExtended() const {
    if (const auto number = NonTextValue()) {
        return *number;
    }
    double number = 0;
    if (!ParseDouble(value_->text, number)) {
        ThrowNotA(name_, value_->text, "liczbą");
    }
    return number;
}

TDateTime TMField::GetAsDateTime() const {
    if (const auto number = NonTextValue()) {
        return *number;
    }
    TDateTime value = 0;
    // Text is parsed by TryFromDatabaseText after trimming; numeric kinds were already returned
    // above as the date-time number.
    if (!TdtTools::TryFromDatabaseText(Trimmed(value_->text), value)) {
        ThrowNotA(name_, value_->text, "datą");
    }
    return value;
}
