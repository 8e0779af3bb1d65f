/*
 * Checks TTarvaKonwersja: KonwertujPLString turns any byte string into valid UTF-8, putting
 * kReplacement in place of whatever cannot be read. The Windows-1250 pair converts in both
 * directions and throws an EMException for anything the other side cannot hold.
 */
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/konwersja.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(KonwertujPLString, YieldsValidUtf8) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"ascii", "Zwykły tekst 123", "Zwykły tekst 123"},
        {"polish letters", "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ", "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ"},
        {"four-byte character", "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z"},
        {"lone Windows-1250 byte", "za\xBF\xF3\xB3w",
         "za" + kReplacement + kReplacement + kReplacement + "w"},
        {"sequence cut at the end", "ab\xC4", "ab" + kReplacement},
        {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"above U+10FFFF", "\xF4\x90\x80\x80",
         kReplacement + kReplacement + kReplacement + kReplacement},
        {"stray continuation",
         "a\x80"
         "b",
         "a" + kReplacement + "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // Valid UTF-8 of up to four bytes passes unchanged. A lead byte whose sequence is invalid
        // is replaced byte by byte: two replacements for the overlong case, three for the
        // surrogate, four above the top. A sequence cut off by the end, or a stray continuation,
        // gives one.
        EXPECT_EQ(TTarvaKonwersja::KonwertujPLString(c.input, 0, 7), c.expected) << c.name;
    }
    // With 3 instead of 7 as the last argument, the call throws.
    EXPECT_THROW(TTarvaKonwersja::KonwertujPLString("x", 0, 3), EMException);
}

// The in-place form, from a start: a bad byte or a cut sequence anywhere in a long ASCII
// text (in and across eight-byte steps), and nothing before the start looked at.
TEST(KonwertujPLString, InPlaceFromAStart) {
    const std::string ascii = "abcdefghijklmnopqrstu";
    // The inserted byte is tried at every position, from before the first letter to after the
    // last, so it lands both inside and across eight-byte steps.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
            // The leading bad byte sits before every start used, so it must come back untouched.
            std::string bad = "\xB9" + ascii;
            bad.insert(1 + at, "\xB9");
            TTarvaKonwersja::KonwertujPLString(bad, 1 + start, 0, 7);
            std::string expected = "\xB9" + ascii;
            // The inserted byte at 1 + at is replaced only when it lies at or after the start;
            // before the start it stays as it was.
            expected.insert(1 + at, 1 + start <= 1 + at ? kReplacement : "\xB9");
            EXPECT_EQ(bad, expected) << at << " " << start;

            std::string good = ascii;
            // A valid two-byte sequence at any offset leaves the text as it was.
            good.insert(at, "\xC4\x85");
            const std::string copy = good;
            TTarvaKonwersja::KonwertujPLString(good, 0, 0, 7);
            EXPECT_EQ(good, copy) << at;

            // A lead byte alone at the end becomes a single kReplacement.
            std::string cut = ascii.substr(0, at) + "\xC4";
            TTarvaKonwersja::KonwertujPLString(cut, 0, 0, 7);
            EXPECT_EQ(cut, ascii.substr(0, at) + kReplacement) << at;
        }
    }
}

TEST(Windows1250, RoundTripOfPolishLetters) {
    const std::string utf8 = "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ €";
    // Each letter and the final symbol become one byte each, and the spaces stay.
    const std::string cp1250 = TTarvaKonwersja::Utf8ToWindows1250(utf8);
    EXPECT_EQ(cp1250,
              "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF \x80");
    EXPECT_EQ(TTarvaKonwersja::Windows1250ToUtf8(cp1250), utf8);
    // Longer than one conversion buffer.
    const std::string longText(10000, 'x');
    EXPECT_EQ(
        TTarvaKonwersja::Windows1250ToUtf8(TTarvaKonwersja::Utf8ToWindows1250(longText + "ż")),
        longText + "ż");
}

TEST(Windows1250, CharactersItCannotHoldAreClearErrors) {
    try {
        // The error text shows the character in quotes, its U+ code and the name of the encoding.
        TTarvaKonwersja::Utf8ToWindows1250("serwer→zapas");
        FAIL() << "the arrow has no Windows-1250 byte";
    } catch (const EMException& error) {
        const std::string text = ExceptionText(&error);
        EXPECT_NE(text.find("'→'"), std::string::npos) << text;
        EXPECT_NE(text.find("U+2192"), std::string::npos) << text;
        EXPECT_NE(text.find("Windows-1250"), std::string::npos) << text;
    }
    // A cut UTF-8 sequence is an error here, not a replacement as in KonwertujPLString.
    EXPECT_THROW(TTarvaKonwersja::Utf8ToWindows1250("ab\xC4"), EMException);
    // 0x98 is the one byte Windows-1250 leaves undefined.
    EXPECT_THROW(TTarvaKonwersja::Windows1250ToUtf8("a\x98"), EMException);
}

}  // namespace
