#include "platform/float_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

double TfTools::Round(double value, int places) {
    const double scale = std::pow(10.0, places);
    const double scaled = std::fabs(value * scale);
    // 1.005 * 100 is 100.49999999999999: a product within a hair of a half is a
    // decimal half and goes away from zero too.
    const double fraction = scaled - std::floor(scaled);
    const double whole = std::fabs(fraction - 0.5) < 1e-9 * std::max(1.0, scaled)
                             ? std::floor(scaled) + 1.0
                             : std::round(scaled);
    return std::copysign(whole, value) / scale;
}

namespace {

// The C library writes the separator of its own locale, which need not be the
// user's (Windows): the one separator character becomes the user's.
std::string WithLocaleSeparator(const char* formatted) {
    std::string text = formatted;
    const auto separator = text.find_first_not_of("0123456789+-E");
    if (separator != std::string::npos) {
        text[separator] = LocaleDecimalSeparator();
    }
    return text;
}

}  // namespace

std::string FloatToStr(double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "INF" : "-INF";
    }
    if (value == 0.0) {
        return "0";
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-5 && magnitude < 1e-4) {
        // Plain decimals down to 0.00001: 4 leading zeros and 15 significant digits.
        std::snprintf(buffer, sizeof buffer, "%.19f", value);
        std::string text = WithLocaleSeparator(buffer);
        text.erase(text.find_last_not_of('0') + 1);
        return text;
    }
    // %.15G gives up to 15 significant digits and drops trailing zeros.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = WithLocaleSeparator(buffer);
    // The exponent without a plus sign or leading zeros: 1E20, 1E-7.
    const auto e = text.find('E');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        const bool negative = exponent[0] == '-';
        exponent.erase(0, exponent.find_first_not_of("+-0"));
        text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
    }
    return text;
}
