#include <gtest/gtest.h>

#include <string>

#include "database/database_odbc.h"

namespace {

using Wide = std::basic_string<SQLWCHAR>;

// Text goes to a wide driver as UTF-16 (a character past U+FFFF as a surrogate pair) and
// comes back the same; a byte that is no UTF-8 goes as U+FFFD and the next byte is read on
// its own.
TEST(DatabaseWideText, Utf8ToUtf16AndBack) {
    const struct {
        std::string text;
        Wide wide;
    } cases[] = {
        {"", {}},
        {"Zażółć €", {'Z', 'a', 0x17C, 0xF3, 0x142, 0x107, ' ', 0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"a\xC5"
         "b",
         {'a', 0xFFFD, 'b'}},
        {"\x80\xFF", {0xFFFD, 0xFFFD}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"x\xE2\x82", {'x', 0xFFFD, 0xFFFD}},
    };
    for (const auto& c : cases) {
        const Wide wide = odbc::ToWide(c.text);
        EXPECT_EQ(wide, c.wide) << testing::PrintToString(c.text);
        if (wide.find(0xFFFD) == Wide::npos) {
            EXPECT_EQ(odbc::FromWide(wide.data(), wide.size()), c.text);
        }
    }
}

}  // namespace
