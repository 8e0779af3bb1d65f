/*
 * Converts between TDateTime values (days from 1899-12-30, with the time of day as the fraction),
 * their calendar parts and several text forms, using the std::chrono civil calendar. Encode
 * accepts only real dates in years 1 to 9999, and Decode rounds to the millisecond before
 * splitting into parts, flooring to the day below for negative values. The text readers check
 * fixed digit positions and value ranges before calling Encode: FromString throws EMException and
 * TryFromDatabaseText returns false.
 */
#include "platform/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/clock.h"
#include "platform/exceptions.h"

namespace {

// Equals 24 * 60 * 60 * 1000.
constexpr std::int64_t kMillisPerDay = 86'400'000;

// Day 0 of TDateTime.
constexpr std::chrono::sys_days kDayZero{std::chrono::year{1899} / std::chrono::December / 30};

// The calendar date, when it is one of the years 1 to 9999.
std::optional<std::chrono::year_month_day> CivilDate(int year, int month, int day) {
    // This screens out-of-range numbers before a chrono date is built; ok() then rejects days the
    // month lacks, so 2023-02-29 gives nullopt.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year} / month / day};
    return date.ok() ? std::optional(date) : std::nullopt;
}

bool IsValidDate(int year, int month, int day) {
    return CivilDate(year, month, day).has_value();
}

// The calendar date of a day number (the calendar's years, -32767 to 32767).
std::chrono::year_month_day CivilFromDays(std::int64_t days) {
    // Negative day numbers count back from day zero.
    return std::chrono::year_month_day{kDayZero + std::chrono::days{days}};
}

[[noreturn]] void ThrowBadText(const std::string& text) {
    throw EMException(1, "Nieprawidłowa data", "'" + text + "' nie jest poprawną datą");
}

// Reads `count` decimal digits at `pos`; false when any is not a digit.
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    // The bounds test comes first, so short text gives false without reading past its end. On a
    // failure, value may hold a partial number.
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        // For example, "0415" yields 415.
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::string Format(const char* format, const TDateTimeParts& p) {
    char buffer[64];
    // All seven parts are always passed. Each format uses as many as it names from the front, and
    // C ignores the rest.
    std::snprintf(buffer, sizeof buffer, format, p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second, p.Millisecond);
    return buffer;
}

}  // namespace

TDateTime TdtTools::EncodeDate(int year, int month, int day) {
    const auto date = CivilDate(year, month, day);
    if (!date) {
        throw EMException(1, "Nieprawidłowa data",
                          std::to_string(year) + "-" + std::to_string(month) + "-" +
                              std::to_string(day));
    }
    // Days between the two dates: 1900-01-01 gives 2.
    return static_cast<TDateTime>((std::chrono::sys_days{*date} - kDayZero).count());
}

// No range checks: 12:00:00.000 gives 43,200,000 / 86,400,000 = 0.5, and hour 25 spills into the
// next day.
TDateTime TdtTools::EncodeTime(int hour, int minute, int second, int millisecond) {
    return static_cast<TDateTime>(((hour * 60 + minute) * 60 + second) * 1000LL + millisecond) /
           static_cast<TDateTime>(kMillisPerDay);
}

TDateTime TdtTools::Encode(const TDateTimeParts& parts) {
    return EncodeDate(parts.Year, parts.Month, parts.Day) +
           EncodeTime(parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
}

TDateTimeParts TdtTools::Decode(TDateTime value) {
    // C++ division rounds toward zero, so negative values need the adjustment below: -0.25 gives
    // -21,600,000 ms, then days -1 and 64,800,000 ms, which is 1899-12-29 18:00.
    const auto totalMillis = static_cast<std::int64_t>(std::llround(value * kMillisPerDay));
    std::int64_t days = totalMillis / kMillisPerDay;
    std::int64_t millisOfDay = totalMillis % kMillisPerDay;
    if (millisOfDay < 0) {
        millisOfDay += kMillisPerDay;
        --days;
    }
    TDateTimeParts parts;
    const std::chrono::year_month_day date = CivilFromDays(days);
    parts.Year = static_cast<int>(date.year());
    parts.Month = static_cast<int>(static_cast<unsigned>(date.month()));
    parts.Day = static_cast<int>(static_cast<unsigned>(date.day()));
    parts.Millisecond = static_cast<int>(millisOfDay % 1000);
    parts.Second = static_cast<int>(millisOfDay / 1000 % 60);
    parts.Minute = static_cast<int>(millisOfDay / 60000 % 60);
    parts.Hour = static_cast<int>(millisOfDay / 3600000);
    return parts;
}

TDateTime TdtTools::Date(TDateTime value) {
    const TDateTimeParts p = Decode(value);
    return EncodeDate(p.Year, p.Month, p.Day);
}

// This truncates toward zero, unlike Date, which floors through Decode: -0.25 gives 0 here but -1
// from Date.
int TdtTools::WholeDay(TDateTime value) { return static_cast<int>(std::trunc(value)); }

int TdtTools::DayOfWeekPl(TDateTime value) {
    const auto day = static_cast<std::int64_t>(std::floor(Date(value)));
    // iso_encoding counts Monday as 1 through Sunday as 7, so day 0 (1899-12-30, a Saturday) gives
    // 6.
    return static_cast<int>(std::chrono::weekday{kDayZero + std::chrono::days{day}}.iso_encoding());
}

bool TdtTools::SameWeekPl(TDateTime a, TDateTime b) {
    // Stepping back weekday - 1 days lands on that week's Monday, and equal Mondays mean the same
    // week.
    const TDateTime mondayA = Date(a) - (DayOfWeekPl(a) - 1);
    const TDateTime mondayB = Date(b) - (DayOfWeekPl(b) - 1);
    return mondayA == mondayB;
}

std::string TdtTools::ToString(TDateTime value, int form) {
    const TDateTimeParts p = Decode(value);
    switch (form) {
        case FormDate:
            return Format("%04d-%02d-%02d", p);
        case FormDbLiteral:
            return ToDBField(value, form);
        case FormCompact:
            // 17 digits, milliseconds included.
            return Format("%04d%02d%02d%02d%02d%02d%03d", p);
        default:
            throw EMException(2, "Nieobsługiwany format daty", std::to_string(form));
    }
}

TDateTime TdtTools::FromString(const std::string& text, int form) {
    TDateTimeParts p;
    switch (form) {
        case FormDate:
            // Exactly ten characters with dashes at fixed places; the time stays 00:00.
            if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
                !ReadDigits(text, 0, 4, p.Year) || !ReadDigits(text, 5, 2, p.Month) ||
                !ReadDigits(text, 8, 2, p.Day)) {
                ThrowBadText(text);
            }
            break;
        case FormCompact: {
            // The date alone (8 digits) is accepted as that day at 00:00; the time
            // parts that follow are optional in steps of hh, mm, ss, zzz.
            if (!ReadDigits(text, 0, 4, p.Year) || !ReadDigits(text, 4, 2, p.Month) ||
                !ReadDigits(text, 6, 2, p.Day)) {
                ThrowBadText(text);
            }
            const std::size_t n = text.size();
            // Only whole time steps are allowed: "2024031514" is 14:00, and "202403151" is
            // rejected.
            if (n != 8 && n != 10 && n != 12 && n != 14 && n != 17) {
                ThrowBadText(text);
            }
            if ((n >= 10 && !ReadDigits(text, 8, 2, p.Hour)) ||
                (n >= 12 && !ReadDigits(text, 10, 2, p.Minute)) ||
                (n >= 14 && !ReadDigits(text, 12, 2, p.Second)) ||
                (n >= 17 && !ReadDigits(text, 14, 3, p.Millisecond))) {
                ThrowBadText(text);
            }
            // Two digits allow up to 99, hence these checks. Three digits of milliseconds cannot
            // pass 999.
            if (p.Hour > 23 || p.Minute > 59 || p.Second > 59) {
                ThrowBadText(text);
            }
            break;
        }
        default:
            throw EMException(2, "Nieobsługiwany format daty", std::to_string(form));
    }
    // The calendar check for both forms is done once, here.
    if (!IsValidDate(p.Year, p.Month, p.Day)) {
        ThrowBadText(text);
    }
    return Encode(p);
}

std::string TdtTools::ToDBField(TDateTime value, int form) {
    if (form != FormDbLiteral) {
        throw EMException(2, "Nieobsługiwany format daty", std::to_string(form));
    }
    // Only whole seconds are written; milliseconds are dropped, not rounded.
    return Format("{ts '%04d-%02d-%02d %02d:%02d:%02d'}", Decode(value));
}

std::string TdtTools::ToRegionalText(TDateTime value) {
    const TDateTimeParts p = Decode(value);
    // The time counts as absent only when every part is zero after rounding to the millisecond.
    if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.Millisecond == 0) {
        return Format("%04d-%02d-%02d", p);
    }
    return Format("%04d-%02d-%02d %02d:%02d:%02d", p);
}

std::string TdtTools::ToRegionalDateText(TDateTime value) {
    return Format("%04d-%02d-%02d", Decode(value));
}

// "YYYY-MM-DD", optionally followed by " " or "T" and "hh:mm", ":ss", ".f..." .
bool TdtTools::TryFromDatabaseText(std::string_view text, TDateTime& value) {
    TDateTimeParts p;
    if (!ReadDigits(text, 0, 4, p.Year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !ReadDigits(text, 5, 2, p.Month) || !ReadDigits(text, 8, 2, p.Day)) {
        return false;
    }
    std::size_t pos = 10;
    if (pos < text.size()) {
        // The hour is at pos+1 and pos+2, the colon at pos+3 and the minute at pos+4 and pos+5.
        // The size test guards the read of text[pos+3].
        if ((text[pos] != ' ' && text[pos] != 'T') || !ReadDigits(text, pos + 1, 2, p.Hour) ||
            pos + 3 >= text.size() || text[pos + 3] != ':' || !ReadDigits(text, pos + 4, 2, p.Minute)) {
            return false;
        }
        pos += 6;
        if (pos < text.size()) {
            if (text[pos] != ':' || !ReadDigits(text, pos + 1, 2, p.Second)) {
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
    // Ranges are checked here because EncodeTime would accept hour 25 without complaint.
    if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > 31 || p.Hour > 23 || p.Minute > 59 ||
        p.Second > 59) {
        return false;
    }
    // Encode can still throw for a date such as 2023-02-30 or year 0, and that becomes false.
    try {
        value = Encode(p);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Reads the time through CurrentLocalTime.
TDateTime TdtTools::Now() { return CurrentLocalTime(); }
