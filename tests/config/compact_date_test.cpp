/*
 * Checks the two-way conversion between TDateTime and compact digit texts, where the full form
 * holds the date, time and milliseconds and the short form only the day. A text too short to hold
 * a date fails without touching the target, while a malformed or impossible date fails and sets
 * the target to 0.
 */
#include <gtest/gtest.h>

#include "config/compact_date.h"

namespace {

TEST(CompactDate, TextOfAValue) {
    const TDateTime value = TdtTools::Encode({2024, 3, 5, 14, 7, 9, 123});
    EXPECT_EQ(DateToCompactText(value, false), "20240305140709123");
    EXPECT_EQ(DateToCompactText(value, true), "20240305");
    EXPECT_EQ(DateToCompactText(0.5, false), "");
    EXPECT_EQ(DateToCompactText(0, true), "");
}

TEST(CompactDate, ValueOfAText) {
    const TDateTime full = TdtTools::Encode({2024, 3, 5, 14, 7, 9, 123});
    TDateTime value = 42;
    // Seven digits fail before any parsing, so the variable keeps 42; the bad texts in the loop
    // below get far enough to reset it to 0.
    EXPECT_FALSE(CompactTextToDate("2024030", value));
    EXPECT_EQ(value, 42) << "a short text leaves the variable";

    EXPECT_TRUE(CompactTextToDate("20240305", value));
    EXPECT_EQ(value, TdtTools::EncodeDate(2024, 3, 5));

    EXPECT_TRUE(CompactTextToDate(DateToCompactText(full, false), value));
    EXPECT_EQ(DateToCompactText(value, false), "20240305140709123");

    for (const char* bad : {"2024x305", "20241305", "202403051", "20240230"}) {
        value = 42;
        EXPECT_FALSE(CompactTextToDate(bad, value)) << bad;
        EXPECT_EQ(value, 0) << bad;
    }
}

}  // namespace
