#pragma once
// Date-time values of the back office: days since 1899-12-30 with the time of
// day as the fraction (so 1.5 is 1899-12-31 12:00).

#include <string>
#include <string_view>

using TDateTime = double;

struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

class TdtTools {
public:
    // Text forms used by the system.
    static constexpr int FormDate = 1;      // YYYY-MM-DD
    static constexpr int FormDbLiteral = 10;  // {ts 'YYYY-MM-DD hh:mm:ss'}
    static constexpr int FormCompact = 13;  // YYYYMMDDhhmmsszzz, digits only

    static TDateTime EncodeDate(int year, int month, int day);
    static TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
    static TDateTime Encode(const TDateTimeParts& parts);
    // Rounds to the nearest millisecond before splitting, so 0.999999... never shows 23:59:60.
    static TDateTimeParts Decode(TDateTime value);

    // The whole day (time of day dropped).
    static TDateTime Date(TDateTime value);
    static int WholeDay(TDateTime value);

    // Monday = 1 ... Sunday = 7.
    static int DayOfWeekPl(TDateTime value);
    // Whether both values lie in the same Monday-to-Sunday week.
    static bool SameWeekPl(TDateTime a, TDateTime b);

    static std::string ToString(TDateTime value, int form);
    // Throws EMException when the text is not of the form.
    static TDateTime FromString(const std::string& text, int form);
    // A date or timestamp as a database returns it as text: "YYYY-MM-DD", optionally
    // followed by " " or "T" and "hh:mm", ":ss", ".fraction". False when it is not one.
    static bool TryFromDatabaseText(std::string_view text, TDateTime& value);
    // The database literal (form 10): an ODBC timestamp escape.
    static std::string ToDBField(TDateTime value, int form = FormDbLiteral);

    // Regional text of log lines: YYYY-MM-DD, plus " HH:MM:SS" when there is a time part.
    static std::string ToRegionalText(TDateTime value);
    static std::string ToRegionalDateText(TDateTime value);

    // The local wall-clock time, through the replaceable clock of platform/clock.h.
    static TDateTime Now();
};
