/*
 * Checks the TdtTools calendar: day numbers count from 1899-12-30 as day 0, and the time of day is
 * the fraction of a day. The tests also cover decoding back into parts, Monday-first weekdays, the
 * text forms and the bounds of valid dates. Each test builds values with EncodeDate and EncodeTime
 * and reads them back through Decode, DayOfWeekPl, ToString or FromString, so a change to the
 * epoch or to the rounding shows in several tests at once.
 */
#include <gtest/gtest.h>

#include "platform/date_time.h"
#include "platform/exceptions.h"

TEST(DateTime, DayNumbersMatchTheBackOfficeEpoch) {
    // Day 0 is 1899-12-30, so 1970-01-01 lands 25569 days later.
    EXPECT_EQ(TdtTools::EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(TdtTools::EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(TdtTools::EncodeDate(2024, 3, 5), 45356.0);
    // EncodeTime gives only the fraction of a day; adding it to a whole day number must decode to
    // the same date with the millisecond intact.
    const TDateTimeParts p = TdtTools::Decode(45356.0 + TdtTools::EncodeTime(14, 7, 9, 42));
    EXPECT_EQ(p.Year, 2024);
    EXPECT_EQ(p.Month, 3);
    EXPECT_EQ(p.Day, 5);
    EXPECT_EQ(p.Hour, 14);
    EXPECT_EQ(p.Minute, 7);
    EXPECT_EQ(p.Second, 9);
    EXPECT_EQ(p.Millisecond, 42);
}

TEST(DateTime, WeekdaysRunMondayToSunday) {
    struct Case {
        int y, m, d, weekday;
    };
    // Weekdays run from 1 for Monday to 7 for Sunday: 2024-03-04 is a Monday, the 3rd a Sunday,
    // and day 0 itself a Saturday.
    for (const Case c : {Case{2024, 3, 4, 1}, Case{2024, 3, 1, 5}, Case{2024, 3, 3, 7},
                         Case{2000, 2, 29, 2}, Case{1899, 12, 30, 6}}) {
        // The 0.75 adds 18:00 to each date, showing that the time of day does not move the
        // weekday.
        EXPECT_EQ(TdtTools::DayOfWeekPl(TdtTools::EncodeDate(c.y, c.m, c.d) + 0.75), c.weekday)
            << c.y << "-" << c.m << "-" << c.d;
    }
    // A week runs Monday to Sunday, so the 4th and the 10th share one and the 10th and the 11th do
    // not.
    EXPECT_TRUE(
        TdtTools::SameWeekPl(TdtTools::EncodeDate(2024, 3, 4), TdtTools::EncodeDate(2024, 3, 10)));
    EXPECT_FALSE(
        TdtTools::SameWeekPl(TdtTools::EncodeDate(2024, 3, 10), TdtTools::EncodeDate(2024, 3, 11)));
}

TEST(DateTime, TextForms) {
    const TDateTime value = TdtTools::EncodeDate(2024, 3, 5) + TdtTools::EncodeTime(9, 4, 7, 123);
    EXPECT_EQ(TdtTools::ToString(value, TdtTools::FormDate), "2024-03-05");
    // The compact form is 17 digits, from year to millisecond, with no separators.
    EXPECT_EQ(TdtTools::ToString(value, TdtTools::FormCompact), "20240305090407123");
    // The database form drops the milliseconds.
    EXPECT_EQ(TdtTools::ToDBField(value), "{ts '2024-03-05 09:04:07'}");
    EXPECT_EQ(TdtTools::ToRegionalText(value), "2024-03-05 09:04:07");
    // With no time of day, the regional text is the date alone.
    EXPECT_EQ(TdtTools::ToRegionalText(TdtTools::Date(value)), "2024-03-05");

    EXPECT_EQ(TdtTools::FromString("20240305090407123", TdtTools::FormCompact), value);
    // An eight-digit compact text is read as a date at midnight.
    EXPECT_EQ(TdtTools::FromString("20240305", TdtTools::FormCompact),
              TdtTools::EncodeDate(2024, 3, 5));
    EXPECT_EQ(TdtTools::FromString("2024-03-05", TdtTools::FormDate),
              TdtTools::EncodeDate(2024, 3, 5));
    for (const char* bad :
         {"", "2024030", "20240230", "2024-3-05", "abcdefgh", "202403051", "20240305256000000"}) {
        EXPECT_THROW(TdtTools::FromString(bad, TdtTools::FormCompact), EMException) << bad;
    }
    EXPECT_THROW(TdtTools::FromString("2024/03/05", TdtTools::FormDate), EMException);
}

TEST(DateTime, AlmostMidnightDoesNotShowSixtySeconds) {
    // The fraction falls less than a microsecond short of midnight; rounding to milliseconds
    // carries it into the next day at 00:00 instead of showing 23:59:60 on the 5th.
    const TDateTimeParts p = TdtTools::Decode(TdtTools::EncodeDate(2024, 3, 5) + 0.99999999999);
    EXPECT_EQ(p.Day, 6);
    EXPECT_EQ(p.Hour, 0);
}

// Day numbers at the edges of the calendar: leap days (1900 and 2100 have none, 2000 has
// one), month and year ends, days before day 0, the first and the last year; each reads back
// as the same date.
TEST(DateTime, CalendarEdges) {
    struct Case {
        int y, m, d;
        double day;
    };
    for (const Case c :
         {Case{1, 1, 1, -693593}, Case{1899, 12, 29, -1}, Case{1899, 12, 31, 1},
          Case{1900, 1, 1, 2}, Case{1900, 2, 28, 60}, Case{1900, 3, 1, 61},
          Case{2000, 2, 29, 36585}, Case{2000, 3, 1, 36586}, Case{2023, 12, 31, 45291},
          Case{2024, 2, 29, 45351}, Case{2024, 4, 30, 45412}, Case{2100, 3, 1, 73110},
          Case{9999, 12, 31, 2958465}}) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(TdtTools::EncodeDate(c.y, c.m, c.d), c.day);
        // Adding 0.5 decodes at noon, away from either edge of the day, so rounding cannot move
        // the date.
        const TDateTimeParts p = TdtTools::Decode(c.day + 0.5);
        // Year, month and day are packed as yyyymmdd so that one comparison reports the whole
        // date.
        EXPECT_EQ(p.Year * 10000 + p.Month * 100 + p.Day, c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(p.Hour, 12);
    }
    for (const Case c :
         {Case{1900, 2, 29, 0}, Case{2023, 2, 29, 0}, Case{2100, 2, 29, 0}, Case{2024, 4, 31, 0},
          Case{2024, 13, 1, 0}, Case{2024, 0, 10, 0}, Case{2024, 1, 0, 0}, Case{2024, 1, 32, 0},
          Case{0, 1, 1, 0}, Case{10000, 1, 1, 0}, Case{2024, -1, 1, 0}}) {
        // Each is out of range: February 29th in years without a leap day, April 31st, month 0, 13
        // or -1, day 0 or 32, and the years 0 and 10000.
        EXPECT_THROW(TdtTools::EncodeDate(c.y, c.m, c.d), EMException)
            << c.y << "-" << c.m << "-" << c.d;
    }
    // A moment before day 0 counts back from the day before it.
    const TDateTimeParts before = TdtTools::Decode(-0.25);
    // -0.25 counts back from 1899-12-29, three quarters of the way through that day, hence 18:00.
    EXPECT_EQ(before.Day, 29);
    EXPECT_EQ(before.Hour, 18);
    // That day is a Friday, one before day 0's Saturday; 0001-01-01 comes out as a Monday.
    EXPECT_EQ(TdtTools::DayOfWeekPl(-0.25), 5);
    EXPECT_EQ(TdtTools::DayOfWeekPl(TdtTools::EncodeDate(1, 1, 1)), 1);
}
