#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace {

// The character at the start of each text: valid sequences of every length up to their
// limits, and each way a sequence can fail (then the length is 0 and the code point is the
// first byte itself).
TEST(DecodeUtf8, ValidAndInvalidSequences) {
    const struct {
        std::string text;
        char32_t codePoint;
        std::size_t length;
    } cases[] = {
        {std::string(1, '\0'), 0, 1},
        {"A", U'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xC5\xBC"
         "A",
         U'ż', 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xE2\x82\xAC", U'€', 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBD", 0xFFFD, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        // A stray continuation byte.
        {"\x80", 0x80, 0},
        {"\xBF"
         "A",
         0xBF, 0},
        // Bytes no sequence starts with.
        {"\xC0\x80", 0xC0, 0},
        {"\xC1\xBF", 0xC1, 0},
        {"\xF5\x80\x80\x80", 0xF5, 0},
        {"\xFF", 0xFF, 0},
        // Cut short by the end, or by a byte that is no continuation.
        {"\xC5", 0xC5, 0},
        {"\xE2\x82", 0xE2, 0},
        {"\xF0\x90\x80", 0xF0, 0},
        {"\xC5"
         "A",
         0xC5, 0},
        {"\xE2\x82"
         "A",
         0xE2, 0},
        {"\xE2\xC5\xBC", 0xE2, 0},
        // Overlong forms, surrogates, past U+10FFFF.
        {"\xE0\x9F\xBF", 0xE0, 0},
        {"\xF0\x8F\xBF\xBF", 0xF0, 0},
        {"\xED\xA0\x80", 0xED, 0},
        {"\xED\xBF\xBF", 0xED, 0},
        {"\xF4\x90\x80\x80", 0xF4, 0},
    };
    for (const auto& c : cases) {
        const TUtf8Char decoded = DecodeUtf8(c.text, 0);
        EXPECT_EQ(decoded.CodePoint, c.codePoint) << testing::PrintToString(c.text);
        EXPECT_EQ(decoded.Length, c.length) << testing::PrintToString(c.text);
    }
    // Decoding starts where it is told.
    EXPECT_EQ(DecodeUtf8("a\xC5\xBC", 1).CodePoint, U'ż');
    EXPECT_EQ(DecodeUtf8("a\xC5\xBC", 2).Length, 0u);
}

}  // namespace
