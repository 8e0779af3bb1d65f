#pragma once
// The compact date-time text (TdtTools form 13, digits only, the date first):
// the stored form of the last export date and of WysylajDaneOdNowegoDnia.

#include <string>

#include "platform/date_time.h"

// The compact text, its first 8 characters (the date) when dateOnly, or "" when
// the whole-day part of the value is 0.
std::string DateToCompactText(TDateTime value, bool dateOnly);

// False (the value unchanged) for a text shorter than 8 characters; false with
// the value 0 for a text that does not convert; else true with the date-time.
bool CompactTextToDate(const std::string& text, TDateTime& value);
