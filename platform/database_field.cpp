#include <charconv>
#include <cmath>
#include <cstdio>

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

bool ParseDouble(const std::string& text, double& value) {
    const std::string t = Trimmed(text);
    const char* begin = t.data();
    if (!t.empty() && t[0] == '+') {
        ++begin;
    }
    const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size() && begin != end;
}

bool Digits(const std::string& text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD", optionally followed by " " or "T" and "hh:mm", ":ss", ".f..." .
bool ParseDateText(const std::string& raw, TDateTime& value) {
    const std::string text = Trimmed(raw);
    TDateTimeParts p;
    if (!Digits(text, 0, 4, p.Year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !Digits(text, 5, 2, p.Month) || !Digits(text, 8, 2, p.Day)) {
        return false;
    }
    std::size_t pos = 10;
    if (pos < text.size()) {
        if ((text[pos] != ' ' && text[pos] != 'T') || !Digits(text, pos + 1, 2, p.Hour) ||
            pos + 3 >= text.size() || text[pos + 3] != ':' || !Digits(text, pos + 4, 2, p.Minute)) {
            return false;
        }
        pos += 6;
        if (pos < text.size()) {
            if (text[pos] != ':' || !Digits(text, pos + 1, 2, p.Second)) {
                return false;
            }
            pos += 3;
        }
        if (pos < text.size()) {
            if (text[pos] != '.' || pos + 1 >= text.size()) {
                return false;
            }
            // Milliseconds from however many fraction digits there are.
            double fraction = 0;
            double scale = 0.1;
            for (std::size_t i = pos + 1; i < text.size(); ++i) {
                if (text[i] < '0' || text[i] > '9') {
                    return false;
                }
                fraction += (text[i] - '0') * scale;
                scale /= 10;
            }
            p.Millisecond = static_cast<int>(std::lround(fraction * 1000));
            if (p.Millisecond == 1000) {
                p.Millisecond = 999;
            }
        }
    }
    if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > 31 || p.Hour > 23 || p.Minute > 59 ||
        p.Second > 59) {
        return false;
    }
    try {
        value = TdtTools::Encode(p);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string TimestampText(TDateTime value) {
    const TDateTimeParts p = TdtTools::Decode(value);
    char text[40];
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
    return value_->text;
}

int TMField::GetAsInteger() const {
    switch (value_->kind) {
        case Kind::Null:
            return 0;
        case Kind::Integer:
            return static_cast<int>(value_->integer);
        case Kind::Float:
            return static_cast<int>(std::lround(value_->number));
        case Kind::Timestamp:
            return static_cast<int>(value_->timestamp);
        case Kind::Text:
            break;
    }
    const std::string text = Trimmed(value_->text);
    long long whole = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
        return static_cast<int>(whole);
    }
    double number = 0;
    if (ParseDouble(text, number) && std::fabs(number) < 2147483648.0) {
        return static_cast<int>(std::lround(number));
    }
    ThrowNotA(name_, value_->text, "liczbą całkowitą");
}

double TMField::GetAsExtended() const {
    switch (value_->kind) {
        case Kind::Null:
            return 0;
        case Kind::Integer:
            return static_cast<double>(value_->integer);
        case Kind::Float:
            return value_->number;
        case Kind::Timestamp:
            return value_->timestamp;
        case Kind::Text:
            break;
    }
    double number = 0;
    if (!ParseDouble(value_->text, number)) {
        ThrowNotA(name_, value_->text, "liczbą");
    }
    return number;
}

TDateTime TMField::GetAsDateTime() const {
    switch (value_->kind) {
        case Kind::Null:
            return 0;
        case Kind::Integer:
            return static_cast<double>(value_->integer);
        case Kind::Float:
            return value_->number;
        case Kind::Timestamp:
            return value_->timestamp;
        case Kind::Text:
            break;
    }
    TDateTime value = 0;
    if (!ParseDateText(value_->text, value)) {
        ThrowNotA(name_, value_->text, "datą");
    }
    return value;
}
