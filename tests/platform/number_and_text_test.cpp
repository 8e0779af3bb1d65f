/*
 * Checks number rounding and printing and the text helpers. TfTools::Round rounds halves away from
 * zero by the value's decimal reading, and FloatToStr prints what printf's "%.15G" would, with a
 * shorter exponent and the locale's separator. TxTools splits, finds, quotes, trims and cuts by
 * character, and MsgBox goes through whatever handler is installed.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/float_tools.h"
#include "platform/text_tools.h"
#include "support/decimal_comma.h"

TEST(Round, HalvesGoAwayFromZero) {
    struct Case {
        double value;
        int places;
        double expected;
    };
    // -2.5 goes to -3, away from zero; 8.5 at two places and 0 come back unchanged.
    for (const Case c : {Case{1233.9999999999998, 0, 1234}, Case{2.5, 0, 3}, Case{-2.5, 0, -3},
                         Case{333.33333, 0, 333}, Case{22.999, 2, 23}, Case{1.005, 2, 1.01},
                         Case{-1.005, 2, -1.01}, Case{8.5, 2, 8.5}, Case{0.0, 0, 0}}) {
        EXPECT_DOUBLE_EQ(TfTools::Round(c.value, c.places), c.expected) << c.value;
    }
}

TEST(Round, ExactlyAsTheValueReadsInDecimal) {
    struct Case {
        double value;
        int places;
        double expected;
    };
    // 0.285, 2.675 and 1.005 are held in binary slightly below their decimal values yet still
    // round up, because the decimal reading decides; 1.0049999 and 25064.49997 stay below the
    // half.
    for (const Case c :
         {Case{25064.49997, 0, 25064}, Case{25064.4999999999, 0, 25064}, Case{0.285, 2, 0.29},
          Case{2.675, 2, 2.68}, Case{-2.675, 2, -2.68}, Case{1.0049999, 2, 1},
          Case{0.49999999999999994, 0, 0}, Case{-0.5, 0, -1}, Case{9.995, 2, 10},
          Case{1e15 + 0.5, 0, 1e15 + 1}, Case{4503599627370497.0, 0, 4503599627370497.0},
          Case{123.456, 5, 123.456}}) {
        EXPECT_EQ(TfTools::Round(c.value, c.places), c.expected) << c.value << " " << c.places;
    }
    // NaN passes through as NaN.
    EXPECT_TRUE(std::isnan(TfTools::Round(std::nan(""), 2)));
}

TEST(FloatToStr, ShortestGeneralFormWithTheLocaleSeparator) {
    EXPECT_EQ(FloatToStr(1.0), "1");
    EXPECT_EQ(FloatToStr(0.5), "0.5");
    EXPECT_EQ(FloatToStr(-3.25), "-3.25");
    EXPECT_EQ(FloatToStr(23.0), "23");
    EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
    // Down to 1e-5 the plain form is kept, as in 0.00005; below that the exponent form appears, as
    // in 5E-6.
    EXPECT_EQ(FloatToStr(0.00005), "0.00005");
    EXPECT_EQ(FloatToStr(-0.00001), "-0.00001");
    EXPECT_EQ(FloatToStr(0.000005), "5E-6");
    // The exponent has a capital E, no plus sign and no leading zeros.
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
    TDecimalComma comma;
    // TDecimalComma puts a comma locale in place where one exists; only then is the separator
    // checked.
    if (comma.Active()) {
        EXPECT_EQ(FloatToStr(8.5), "8,5");
    }
}

// The text is what printf's "%.15G" (plain "%.19f" below 0.0001) gives, for values where
// the 15th digit rounds, the shortest form is longer than 15 digits, or the exponent turns.
TEST(FloatToStr, TheSameDigitsAsPrintf) {
    std::vector<double> values{0.1 + 0.2, 1.0 / 3, 2.0 / 3, 999999999999999.5, 1e15, 1e16,
                               123456.7890123456789, 0.00012345678901234567, 0.0001,
                               0.000099999999999999995, 1.5e-5, 9.99999999999999e-5, 1e-5,
                               0.99999999999999994, 5e-324, 1.7976931348623157e308};
    unsigned seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        // A linear congruential step with unsigned wraparound, so all 2000 rounds give the same
        // values on every run.
        seed = seed * 1103515245 + 12345;
        // Gives a value with three decimals from -1000 to 1000: seed % 2000001 is 0 to 2000000,
        // divided by 1000 and shifted down by 1000.
        values.push_back(static_cast<double>(seed % 2000001) / 1000 - 1000);  // a quantity
        // The raw seed is scaled by 2 to a power from -80 to 39, which reaches both tiny and large
        // magnitudes.
        values.push_back(std::ldexp(static_cast<double>(seed), static_cast<int>(seed % 120) - 80));
    }
    for (const double value : values) {
        for (const double v : {value, -value}) {
            // Zero is left out.
            if (v == 0) {
                continue;
            }
            char expected[64];
            const double magnitude = std::fabs(v);
            // Between 1e-5 and 1e-4 FloatToStr writes fixed digits, so the expected text is
            // "%.19f" with its trailing zeros cut; in that range a nonzero digit comes within 19
            // places, so the cut stops before the point.
            if (magnitude >= 1e-5 && magnitude < 1e-4) {
                int length = std::snprintf(expected, sizeof expected, "%.19f", v);
                while (expected[length - 1] == '0') {
                    expected[--length] = '\0';
                }
            } else {
                std::snprintf(expected, sizeof expected, "%.15G", v);
            }
            std::string printed = expected;
            // The exponent without a plus sign or leading zeros.
            const std::size_t e = printed.find('E');
            if (e != std::string::npos) {
                // digits points at the first digit of the exponent, past the minus sign when there
                // is one.
                std::size_t digits = e + 1 + (printed[e + 1] == '-' ? 1 : 0);
                const std::size_t sign = e + 1;
                // A plus sign is erased and the digits then start where it stood: "1E+20" becomes
                // "1E20".
                if (printed[sign] == '+') {
                    printed.erase(sign, 1);
                    digits = sign;
                }
                // Leading zeros go but the last digit stays, so "5E-06" becomes "5E-6" and "1E+00"
                // would end as "1E0".
                while (digits + 1 < printed.size() && printed[digits] == '0') {
                    printed.erase(digits, 1);
                }
            }
            EXPECT_EQ(FloatToStr(v), printed) << v;
        }
    }
}

TEST(TxTools, SplitFindQuoteTrimAndCut) {
    // Empty fields between separators are kept, and an empty text gives one empty field.
    EXPECT_EQ(TxTools::Split("a==b", '='), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(TxTools::Split("", '='), (std::vector<std::string>{""}));
    // Positions count from 0, and a text that is not found gives -1.
    EXPECT_EQ(TxTools::FindStr("X;P:12A", "P:"), 2);
    EXPECT_EQ(TxTools::FindStr("abc", "P:"), -1);
    // With these extra arguments the match is the lowercase x at position 3.
    EXPECT_EQ(TxTools::FindStr("aXbx", "x", true, 2), 3);
    // A quote inside is doubled and the whole text is wrapped in quotes.
    EXPECT_EQ(TxTools::ToDBField("O'Brien"), "'O''Brien'");
    // Control characters such as \x01 are trimmed along with whitespace.
    EXPECT_EQ(TxTools::Trim(" \t\r\nabc d\x01 "), "abc d");
    // Counts the characters of UTF-8 text, not its bytes; LeftChars below cuts by characters in
    // the same way.
    EXPECT_EQ(TxTools::CharCount("zażółć"), 6u);
    EXPECT_EQ(TxTools::LeftChars("zażółć gęślą", 4), "zażó");
    EXPECT_EQ(TxTools::LeftChars("abc", 10), "abc");
}

TEST(MsgBox, GoesThroughTheInstalledHandler) {
    std::string seen;
    auto previous =
        SetMsgBoxHandler([&](const std::string& text, const std::string& title, int flags) {
            seen = title + "|" + text + "|" + std::to_string(flags);
            return kMsgBoxResultYes;
        });
    EXPECT_EQ(MsgBox("Czy?", "Pytanie", kMsgBoxQuestionYesNo), kMsgBoxResultYes);
    // The handler receives text, title and flags unchanged, the flags being 36 for
    // kMsgBoxQuestionYesNo.
    EXPECT_EQ(seen, "Pytanie|Czy?|36");
    // The previous handler is put back, so later tests see the one they expect.
    SetMsgBoxHandler(previous);
}
