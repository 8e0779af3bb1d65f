#include "platform/float_tools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rounds the shortest decimal text of `value` (the digits that read back as the same
// double) to `places` decimals: an exact half goes away from zero.
double RoundDecimalText(double value, int places) {
    char text[400];
    const auto printed =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed);
    if (printed.ec != std::errc()) {
        return value;
    }
    const char* point = std::find(text, printed.ptr, '.');
    if (point == printed.ptr) {
        return value;  // already whole
    }
    const char* keep = point + 1 + places;
    if (keep >= printed.ptr) {
        return value;  // no more decimals than asked for
    }
    // The first digit left out decides: below 5 down, from 5 (a half or more) up.
    const bool up = *keep >= '5';
    const char* end = places == 0 ? point : keep;
    double rounded = 0;
    std::from_chars(text, end, rounded);
    if (up) {
        // The kept digits plus one unit of the last place, read back exactly.
        char sum[400];
        const auto added = std::to_chars(sum, sum + sizeof sum, rounded + std::pow(10.0, -places),
                                         std::chars_format::fixed, places);
        std::from_chars(sum, added.ptr, rounded);
    }
    return std::copysign(rounded, value);
}

}  // namespace

double TfTools::Round(double value, int places) {
    if (!std::isfinite(value) || places > 15) {
        return value;
    }
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double scale = places >= 0 ? kPowers[places] : std::pow(10.0, places);
    const double scaled = value * scale;
    if (std::fabs(scaled) >= 4503599627370496.0) {  // 2^52: no fraction left to round
        return value;
    }
    // Far from a half, the product decides (its error is far below the distance); close
    // to one, the value's own decimal digits do.
    const double fraction = std::fabs(scaled - std::trunc(scaled));
    if (places < 0 || std::fabs(fraction - 0.5) > std::max(1e-6, std::fabs(scaled) * 1e-15)) {
        return std::round(scaled) / scale;
    }
    return RoundDecimalText(value, places);
}

namespace {

// The C library writes the separator of its own locale, which need not be the
// user's (Windows): the one separator character becomes the user's.
void UseLocaleSeparator(char* formatted, int length) {
    const char* end = formatted + length;
    char* separator = std::find_if(formatted, formatted + length, [](char c) {
        return std::strchr("0123456789+-E", c) == nullptr;
    });
    if (separator != end) {
        *separator = LocaleDecimalSeparator();
    }
}

}  // namespace

void AppendFloatToStr(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
        return;
    }
    if (value == 0.0) {
        out += '0';
        return;
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-5 && magnitude < 1e-4) {
        // Plain decimals down to 0.00001: 4 leading zeros and 15 significant digits.
        // As printf's "%.19f", without its cost.
        int length = static_cast<int>(
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 19).ptr -
            buffer);
        UseLocaleSeparator(buffer, length);
        while (length > 0 && buffer[length - 1] == '0') {
            --length;
        }
        out.append(buffer, static_cast<std::size_t>(length));
        return;
    }
    // As printf's "%.15G": up to 15 significant digits, trailing zeros dropped.
    const int length = static_cast<int>(
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15).ptr -
        buffer);
    std::replace(buffer, buffer + length, 'e', 'E');
    UseLocaleSeparator(buffer, length);
    const char* end = buffer + length;
    const char* e =
        static_cast<const char*>(std::memchr(buffer, 'E', static_cast<std::size_t>(length)));
    if (e == nullptr) {
        out.append(buffer, static_cast<std::size_t>(end - buffer));
        return;
    }
    // The exponent without a plus sign or leading zeros: 1E20, 1E-7.
    out.append(buffer, static_cast<std::size_t>(e + 1 - buffer));
    const char* exponent = e + 1;
    if (*exponent == '-') {
        out += '-';
    }
    while (exponent < end && (*exponent == '+' || *exponent == '-' || *exponent == '0')) {
        ++exponent;
    }
    out.append(exponent, static_cast<std::size_t>(end - exponent));
}

std::string FloatToStr(double value) {
    std::string text;
    AppendFloatToStr(text, value);
    return text;
}
