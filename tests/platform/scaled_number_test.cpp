#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/scaled_number.h"

namespace {

// Parses a literal for the arithmetic cases. A text Parse rejects records a non-fatal failure and
// yields the default value, so one bad literal fails its test without aborting the remaining
// checks.
TScaledNumber N(const char* text) {
    const auto number = TScaledNumber::Parse(text);
    if (!number) {
        ADD_FAILURE() << "not a number: " << text;
        return {};
    }
    return *number;
}

// Each case pairs input text with its canonical ToString. Surrounding blanks and a leading plus
// are accepted, leading and trailing zeros are dropped, negative zero prints as 0, and an exponent
// only moves the decimal point, so 1.5e-3 gives 0.0015.
TEST(ScaledNumber, ReadsDecimalTextExactly) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.005", "1.005"},
        {"  -8.3250 ", "-8.325"},
        {"+136.91", "136.91"},
        {".5", "0.5"},
        {"-.05", "-0.05"},
        {"7.", "7"},
        {"000123", "123"},
        {"0.000", "0"},
        {"-0", "0"},
        {"1.5e-3", "0.0015"},
        {"12E2", "1200"},
        {"1e+2", "100"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"123456789.123456789", "123456789.123456789"},
        // Decimals beyond the 18th are rounded: 10^-18 is far below a grosz.
        {"0.0000000000000000015", "0.000000000000000002"},
        {"-1.4210854715202004e-14", "-0.000000000000014211"},
        {"1e-30", "0"},
    };
    // ASSERT stops at the first text Parse rejects, because the following dereference of an empty
    // optional would be undefined.
    for (const auto& [text, expected] : cases) {
        const auto number = TScaledNumber::Parse(text);
        ASSERT_TRUE(number.has_value()) << text;
        EXPECT_EQ(number->ToString(), expected) << text;
    }
    // Malformed text gives an empty optional, not an exception: no digits at all, a second point,
    // a comma, trailing letters, an exponent without mantissa or digits, hexadecimal, NaN, a
    // doubled sign, an inner blank.
    for (const char* text :
         {"", " ", "-", ".", "1.2.3", "1,5", "12a", "e5", "1e", "0x10", "NaN", "--1", "1 2"}) {
        EXPECT_FALSE(TScaledNumber::Parse(text).has_value()) << text;
    }
    // Well-formed text out of range throws instead. 9223372036854775808 is one past the int64
    // maximum, 1e19 and the 20-digit negative exceed it, and 1e5000 is far beyond any scale.
    for (const char* text : {"9223372036854775808", "1e19", "-92233720368547758090", "1e5000"}) {
        EXPECT_THROW(TScaledNumber::Parse(text), EMException) << text;
    }
}

TEST(ScaledNumber, ReadsADoubleAsTheDecimalItWasTypedAs) {
    const std::pair<double, const char*> cases[] = {
        {1.005, "1.005"},
        {8.325, "8.325"},
        {136.91, "136.91"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {1e15, "1000000000000000"},
        {0.0, "0"},
        {5e-324, "0"},
        {123456.789, "123456.789"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(TScaledNumber::FromDouble(value).ToString(), expected) << value;
        EXPECT_EQ(TScaledNumber::FromDouble(value).ToDouble(),
                  TScaledNumber::Parse(expected)->ToDouble());
    }
    // NaN, infinity and a magnitude whose units cannot fit 64 bits are refused with an exception
    // rather than a value.
    EXPECT_THROW(TScaledNumber::FromDouble(std::numeric_limits<double>::quiet_NaN()), EMException);
    EXPECT_THROW(TScaledNumber::FromDouble(std::numeric_limits<double>::infinity()), EMException);
    EXPECT_THROW(TScaledNumber::FromDouble(1e300), EMException);
}

// The same number as the shortest text read exactly, for amounts of two decimals and
// values near them, small and large, and values of more decimals.
TEST(ScaledNumber, FromDoubleAsItsShortestText) {
    // Values where shortest text and a two-decimal reading could part: halves such as 0.005 and
    // 0.015, amounts of 13 to 15 significant digits, negative zero, and sums carrying binary
    // error.
    std::vector<double> values{0.01, 0.005, 0.015, 1.005, 99999999999.99, 9999999999999.99,
                               1e13 - 0.01, 1e13, 1e13 + 0.5, -0.0, 0.1 + 0.2, 0.29 + 1e-17};
    // Where the doubles are a hundredth or more apart, the shortest text has fewer decimals.
    for (int i = 0; i < 16; ++i) {
        // At 2^50 neighbouring doubles are 0.25 apart and at 2^44 they are 1/256 apart, so these
        // steps probe magnitudes where few decimals separate adjacent doubles.
        values.push_back(std::ldexp(1.0, 50) + i * 0.125);
        values.push_back(std::ldexp(1.0, 44) + i / 256.0);
    }
    // A fixed seed makes the 5000 pseudo-random rounds repeat identically; the unsigned multiply
    // wraps, which is defined.
    unsigned seed = 7;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245 + 12345;
        // seed % 100000000 minus 50000000 gives whole cents in [-50000000, 49999999], so dividing
        // by 100 gives amounts up to about ±500000.00.
        const double cents = static_cast<double>(seed % 100000000) - 50000000;
        values.push_back(cents / 100);
        // The next double above an amount usually needs a longer shortest text than the amount
        // itself.
        values.push_back(std::nextafter(cents / 100, 1e300));
        values.push_back(cents / 1000);
        values.push_back(cents * 12345.67);
        values.push_back(cents / 100 * 1e5 + 0.01);
    }
    for (const double value : values) {
        char text[64];
        // to_chars without a format prints the shortest text that reads back to the same double,
        // which is the reference reading here.
        const auto printed = std::to_chars(text, text + sizeof text, value);
        const auto expected = TScaledNumber::Parse(std::string_view(text, printed.ptr));
        ASSERT_TRUE(expected) << text;
        const TScaledNumber number = TScaledNumber::FromDouble(value);
        // Units and Scale are compared separately so FromDouble must produce exactly the
        // representation Parse would, not merely an equal value.
        EXPECT_EQ(number.Units(), expected->Units()) << text;
        EXPECT_EQ(number.Scale(), expected->Scale()) << text;
    }
}

// Sums and differences carry no binary error: 0.1 + 0.2 is exactly 0.3, and values of different
// scales such as 1.50 and 1.5 compare equal.
TEST(ScaledNumber, SumsAndDifferencesAreExact) {
    EXPECT_EQ((N("0.1") + N("0.2")).ToString(), "0.3");
    EXPECT_EQ((N("100") - (N("60") + N("39.99") + N("0.01"))).ToString(), "0");
    EXPECT_EQ((N("0.3") - N("0.1") - N("0.2")), TScaledNumber());
    EXPECT_EQ((N("1.25") - N("3")).ToString(), "-1.75");
    EXPECT_EQ(N("1.50"), N("1.5"));
    EXPECT_EQ((-N("2.5")).ToString(), "-2.5");
    // 10 + 10^-18 must be held at scale 18, where 10 alone already needs 10^19 units, beyond the
    // int64 range.
    EXPECT_THROW(N("9223372036854775807") + N("1"), EMException);
    EXPECT_THROW(N("0.000000000000000001") + N("10"), EMException);  // 19 digits of units
}

// The formulas' single rounding: exact halves away from zero, everything else to the nearest.
TEST(ScaledNumber, RoundedQuotientRoundsOnceHalvesAwayFromZero) {
    // RoundedQuotient multiplies the factors, divides by the divisors, an empty list acting as 1,
    // and rounds once to places decimals; plain integers convert to TScaledNumber here.
    struct Case {
        std::initializer_list<TScaledNumber> factors;
        std::initializer_list<TScaledNumber> divisors;
        int places;
        const char* expected;
    };
    // Worked case: 5 × 136.91 × 90 / 100 = 616.095, which rounds away from zero to 616.10 and
    // prints as 616.1. 25064.49997 gives 25064 because only the exact value is rounded, never an
    // intermediate 25064.5.
    const Case cases[] = {
        {{N("1.005"), 100}, {}, 0, "101"},
        {{N("-1.005"), 100}, {}, 0, "-101"},
        {{N("8.325"), 100}, {}, 0, "833"},
        {{N("1.0049999"), 100}, {}, 0, "100"},
        {{5, N("136.91"), 90}, {100}, 2, "616.1"},
        {{10, 100}, {3}, 0, "333"},
        {{20, 100}, {3}, 0, "667"},
        {{-5, 100}, {-1}, 0, "500"},
        {{N("5"), 100}, {N("-2")}, 0, "-250"},
        {{N("2.5")}, {}, 0, "3"},
        {{N("-2.5")}, {}, 0, "-3"},
        {{N("0.5")}, {N("0.3")}, 4, "1.6667"},
        {{N("0.615")}, {}, 2, "0.62"},
        {{N("0.6149999999999999")}, {}, 2, "0.61"},
        {{N("1.5"), 2300}, {10000}, 2, "0.35"},
        {{N("25064.49997")}, {}, 0, "25064"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundedQuotient(c.factors, c.divisors, c.places).ToString(), c.expected)
            << c.expected;
    }
    // A zero divisor throws even when written with a scale, as 0.00.
    EXPECT_THROW(RoundedQuotient({1}, {N("0.00")}, 2), EMException);
    const TScaledNumber big = N("9223372036854775807");
    // The intermediate product may exceed 64 bits but not 128, and the rounded result must again
    // fit 64 bits.
    EXPECT_THROW(RoundedQuotient({big, big, big}, {}, 0), EMException);  // beyond 128 bits
    EXPECT_THROW(RoundedQuotient({big, 100}, {}, 0), EMException);       // beyond 64 bits
}

// Hundredths rounds to whole cents with halves away from zero, so 1.005 gives 101 and -0.005 gives
// -1. UnitsAt only rescales and throws when digits would be lost or the units overflow. Of takes
// units and a scale, and ToString drops trailing zeros.
TEST(ScaledNumber, HundredthsAndUnits) {
    EXPECT_EQ(Hundredths(N("12.34")), 1234);
    EXPECT_EQ(Hundredths(N("1.005")), 101);
    EXPECT_EQ(Hundredths(N("-0.005")), -1);
    EXPECT_EQ(Hundredths(N("0.00499")), 0);
    // FromDouble first restores the typed decimal 8.325, so rounding it to cents yields 833.
    EXPECT_EQ(Hundredths(TScaledNumber::FromDouble(8.325)), 833);
    EXPECT_EQ(N("12.3").UnitsAt(2), 1230);
    EXPECT_EQ(N("-7").UnitsAt(0), -7);
    EXPECT_THROW(N("12.345").UnitsAt(2), EMException);
    // 92233720368547758.07 at scale 3 needs 92233720368547758070 units, past the int64 maximum.
    EXPECT_THROW(N("92233720368547758.07").UnitsAt(3), EMException);
    EXPECT_EQ(TScaledNumber::Of(1230, 3).ToString(), "1.23");
    EXPECT_EQ(TScaledNumber::Of(-5, 4).ToString(), "-0.0005");
    EXPECT_EQ(TScaledNumber::Of(-5, 4).ToDouble(), -0.0005);
    EXPECT_EQ(N("-3").Sign(), -1);
    EXPECT_TRUE(N("0.000").IsZero());
}

}  // namespace
