#include "platform/scaled_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/exceptions.h"

namespace {

// __int128 is a GCC and Clang extension; __extension__ keeps pedantic builds from warning about
// it.
__extension__ typedef __int128 TWide;

constexpr int kNumberErrorCode = 1005;
// 2^127 is about 1.7 × 10^38, so PowerOfTen(38) still fits.
constexpr int kMaxWideDigits = 38;  // 10^38 is below 2^127

[[noreturn]] void ThrowOutOfRange(const std::string& what) {
    throw EMException(kNumberErrorCode, "Wartość poza zakresem", what);
}

// There is no overflow check; callers keep the exponent at 38 or below.
TWide PowerOfTen(int exponent) {
    TWide value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

// a × b, or nothing when it overflows.
std::optional<TWide> Multiplied(TWide a, TWide b) {
    TWide product = 0;
    // __builtin_mul_overflow returns true when the exact product does not fit TWide.
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::nullopt;
    }
    return product;
}

std::optional<TWide> ScaledUp(TWide value, int exponent) {
    // Any non-zero value times 10^39 or more overflows, but zero stays zero.
    if (exponent > kMaxWideDigits) {
        return value == 0 ? std::optional<TWide>(0) : std::nullopt;
    }
    return Multiplied(value, PowerOfTen(exponent));
}

// numerator / denominator to the nearest whole number, exact halves away from zero.
TWide DivideRounded(TWide numerator, TWide denominator) {
    // C++ division truncates toward zero and the remainder takes the numerator's sign. For 25/10:
    // q 2, r 5, 5 ≥ 10−5, so the result is 3; -25/10 gives -3; 24/10 gives 2. Comparing r with d −
    // r avoids doubling r.
    TWide quotient = numerator / denominator;
    const TWide remainder = numerator % denominator;
    const TWide absRemainder = remainder < 0 ? -remainder : remainder;
    const TWide absDenominator = denominator < 0 ? -denominator : denominator;
    if (absRemainder >= absDenominator - absRemainder) {
        quotient += (numerator < 0) != (denominator < 0) ? -1 : 1;
    }
    return quotient;
}

// Digits come lowest first. Each digit's absolute value is taken instead of negating value, so
// -120 builds "021-" and reverses to "-120".
std::string WideText(TWide value) {
    if (value == 0) {
        return "0";
    }
    const bool negative = value < 0;
    std::string digits;
    while (value != 0) {
        const int digit = static_cast<int>(value % 10);
        digits.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        value /= 10;
    }
    if (negative) {
        digits.push_back('-');
    }
    return {digits.rbegin(), digits.rend()};
}

// Units 5 at scale 3 pad to "0005" and become "0.005"; units -1234 at scale 2 become "-12.34".
std::string ScaledText(TWide units, int scale) {
    std::string digits = WideText(units < 0 ? -units : units);
    if (scale > 0) {
        if (digits.size() <= static_cast<std::size_t>(scale)) {
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
    }
    return (units < 0 ? "-" : "") + digits;
}

std::int64_t Narrowed(TWide units, int scale) {
    if (units < std::numeric_limits<std::int64_t>::min() ||
        units > std::numeric_limits<std::int64_t>::max()) {
        ThrowOutOfRange("Liczby " + ScaledText(units, scale) + " nie można zapisać na 64 bitach");
    }
    return static_cast<std::int64_t>(units);
}

// units × 10^-scale with its trailing zero digits dropped; raises when it does not fit 64 bits.
TScaledNumber FromWide(TWide units, int scale) {
    // Trimming before narrowing lets a sum that fits only without its zeros succeed. For example,
    // 1500 at scale 3 becomes 15 at scale 1.
    while (scale > 0 && units % 10 == 0) {
        units /= 10;
        --scale;
    }
    return TScaledNumber::Of(Narrowed(units, scale), scale);
}

}  // namespace

TScaledNumber TScaledNumber::Of(std::int64_t units, int scale) {
    if (scale < 0 || scale > kMaxScale) {
        ThrowOutOfRange("Niedozwolona liczba miejsc po przecinku: " + std::to_string(scale));
    }
    TScaledNumber number;
    number.units_ = units;
    number.scale_ = scale;
    number.Normalize();
    return number;
}

void TScaledNumber::Normalize() {
    // % keeps the sign, so negative units trim the same way: -120 at scale 1 becomes -12 at scale
    // 0.
    while (scale_ > 0 && units_ % 10 == 0) {
        units_ /= 10;
        --scale_;
    }
}

std::optional<TScaledNumber> TScaledNumber::Parse(std::string_view text) {
    // Only spaces and tabs are trimmed, and at most one sign is read.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The significant digits (leading zeros dropped) and where the point stands among them.
    std::string digits;
    int decimals = 0;
    bool anyDigit = false;
    bool point = false;
    // Leading zeros are not kept, but decimals counts every digit after the point. "0.050" gives
    // digits "50" and decimals 3, so 50 × 10^-3. The first other character, such as 'e' or a
    // second '.', ends the loop.
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (!digits.empty() || c != '0') {
                digits.push_back(c);
            }
            if (point) {
                ++decimals;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // "", "-" and "." give nothing; ".5" and "5." are accepted.
    if (!anyDigit) {
        return std::nullopt;
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const char* begin = text.data() + i;
        const char* end = text.data() + text.size();
        if (begin != end && *begin == '+') {
            ++begin;
        }
        // from_chars takes a '-' but not a '+', hence the skip. begin == end rejects "1e" and
        // "1e+".
        const auto [stop, error] = std::from_chars(begin, end, exponent);
        if (error != std::errc() || stop != end || begin == end) {
            return std::nullopt;
        }
        i = text.size();
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    // All-zero digits, or an exponent below -1000, give zero.
    if (digits.empty() || exponent < -1000) {
        return TScaledNumber();
    }
    if (exponent > 1000) {
        ThrowOutOfRange("Liczby " + std::string(text) + " nie można zapisać na 64 bitach");
    }
    // value = digits × 10^-(decimals - exponent)
    const long scale = static_cast<long>(decimals) - exponent;
    // digits.size() − scale is the count of digits before the point. "12345678901234567890" has 20
    // and is refused here; 19-digit values may still fail in Narrowed.
    if (digits.size() > static_cast<std::size_t>(kMaxWideDigits) ||
        static_cast<long>(digits.size()) - scale > 19) {
        ThrowOutOfRange("Liczby " + std::string(text) + " nie można zapisać na 64 bitach");
    }
    TWide units = 0;
    for (const char c : digits) {
        units = units * 10 + (c - '0');
    }
    long kept = scale;
    if (scale < 0) {
        // A negative scale appends zeros: "12e3" gives digits "12", scale -3, so units 12000 at
        // scale 0. The 19-digit limit keeps this within TWide.
        units *= PowerOfTen(static_cast<int>(-scale));
        kept = 0;
    } else if (scale > kMaxScale) {
        // The digits beyond kMaxScale are rounded away half away from zero. Dropping more than 38
        // digits leaves 0.
        const long dropped = scale - kMaxScale;
        units = dropped > kMaxWideDigits
                    ? 0
                    : DivideRounded(units, PowerOfTen(static_cast<int>(dropped)));
        kept = kMaxScale;
    }
    if (negative) {
        units = -units;
    }
    return Of(Narrowed(units, static_cast<int>(kept)), static_cast<int>(kept));
}

TScaledNumber TScaledNumber::FromDouble(double value) {
    if (!std::isfinite(value)) {
        ThrowOutOfRange("Wartość nie jest liczbą skończoną");
    }
    // Most amounts have at most two decimals. Below 10^13 the doubles are closer than a
    // hundredth, so hundredths that read back as the value are its shortest text.
    if (std::fabs(value) < 1e13) {
        // 0.1 × 100 rounds to 10, and 10/100 reads back as 0.1, so the result is Of(10, 2), which
        // normalizes to 0.1. For 1/3, 0.33 does not read back, so the value falls through to text.
        const double hundredths = std::round(value * 100);
        if (hundredths / 100 == value) {
            return Of(static_cast<std::int64_t>(hundredths), 2);
        }
    }
    char text[64];
    // to_chars with no format gives the shortest text that reads back as the same double, possibly
    // with an exponent such as "1e+20"; Parse accepts that form.
    const auto printed = std::to_chars(text, text + sizeof text, value);
    const auto number = Parse(std::string_view(text, static_cast<std::size_t>(printed.ptr - text)));
    if (!number) {
        ThrowOutOfRange("Nieprawidłowa liczba " + std::string(text, printed.ptr));
    }
    return *number;
}

std::int64_t TScaledNumber::UnitsAt(int places) const {
    // Fewer places than the scale would lose digits, so 1.25 at 1 place raises, while at 3 places
    // it gives 1250.
    if (places < scale_) {
        ThrowOutOfRange("Liczba " + ToString() + " ma więcej niż " + std::to_string(places) +
                        " miejsc po przecinku");
    }
    const auto units = ScaledUp(units_, places - scale_);
    if (!units) {
        ThrowOutOfRange("Liczby " + ToString() + " nie można zapisać na 64 bitach");
    }
    return Narrowed(*units, places);
}

double TScaledNumber::ToDouble() const {
    const std::string text = ToString();
    double value = 0;
    // The text is always ScaledText output, a form from_chars reads whole.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string TScaledNumber::ToString() const {
    return ScaledText(units_, scale_);
}

TScaledNumber operator+(TScaledNumber a, TScaledNumber b) {
    // Both numbers are aligned to the larger scale. 1.5 (15, scale 1) plus 0.25 (25, scale 2)
    // gives 150 + 25 = 175 at scale 2, that is 1.75.
    const int scale = std::max(a.scale_, b.scale_);
    // Both scales are at most kMaxScale: the aligned units and their sum fit 128 bits.
    return FromWide(static_cast<TWide>(a.units_) * PowerOfTen(scale - a.scale_) +
                        static_cast<TWide>(b.units_) * PowerOfTen(scale - b.scale_),
                    scale);
}

TScaledNumber TScaledNumber::operator-() const {
    // The negation of the lowest int64 has no 64-bit value.
    if (units_ == std::numeric_limits<std::int64_t>::min()) {
        ThrowOutOfRange("Liczby -(" + ToString() + ") nie można zapisać na 64 bitach");
    }
    TScaledNumber result = *this;
    // Negating keeps the units free of trailing zeros, so the scale stays valid.
    result.units_ = -units_;
    return result;
}

TScaledNumber operator-(TScaledNumber a, TScaledNumber b) {
    const int scale = std::max(a.scale_, b.scale_);
    return FromWide(static_cast<TWide>(a.units_) * PowerOfTen(scale - a.scale_) -
                        static_cast<TWide>(b.units_) * PowerOfTen(scale - b.scale_),
                    scale);
}

// Multiplies the factors, divides by the product of the divisors and rounds to `places` decimals,
// halves away from zero. With no divisors the denominator stays 1.
TScaledNumber RoundedQuotient(std::initializer_list<TScaledNumber> factors,
                              std::initializer_list<TScaledNumber> divisors, int places) {
    const auto overflow = [] { ThrowOutOfRange("Wynik działania nie mieści się w 128 bitach"); };
    TWide numerator = 1;
    int numeratorScale = 0;
    for (const TScaledNumber& factor : factors) {
        const auto product = Multiplied(numerator, factor.Units());
        if (!product) {
            overflow();
        }
        numerator = *product;
        numeratorScale += factor.Scale();
    }
    TWide denominator = 1;
    int denominatorScale = 0;
    for (const TScaledNumber& divisor : divisors) {
        const auto product = Multiplied(denominator, divisor.Units());
        if (!product) {
            overflow();
        }
        denominator = *product;
        denominatorScale += divisor.Scale();
    }
    if (denominator == 0) {
        throw EMException(kNumberErrorCode, "Dzielenie przez zero");
    }
    // Negating both keeps the quotient and leaves DivideRounded a positive denominator.
    if (denominator < 0) {  // a positive divisor: -2^127 / -1 would not fit
        if (__builtin_sub_overflow(TWide(0), numerator, &numerator) ||
            __builtin_sub_overflow(TWide(0), denominator, &denominator)) {
            overflow();
        }
    }
    // value × 10^places = numerator × 10^(denominatorScale - numeratorScale + places) / denominator
    const int exponent = denominatorScale - numeratorScale + places;
    const auto scaled =
        exponent >= 0 ? ScaledUp(numerator, exponent) : ScaledUp(denominator, -exponent);
    if (!scaled) {
        overflow();
    }
    const TWide units =
        exponent >= 0 ? DivideRounded(*scaled, denominator) : DivideRounded(numerator, *scaled);
    // Of trims trailing zeros, so a result of 8.30 comes back at scale 1.
    return TScaledNumber::Of(Narrowed(units, places), places);
}

std::int64_t Hundredths(TScaledNumber value) {
    // The value times 100, rounded to a whole number with halves away from zero, returned as plain
    // units.
    return RoundedQuotient({value, 100}, {}, 0).UnitsAt(0);
}
