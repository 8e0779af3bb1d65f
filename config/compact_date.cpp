/*
 * Converts between TDateTime and the compact digits-only text; a value with no whole-day part
 * gives empty text, and a failed conversion is reported through the result, not an exception.
 */
#include "config/compact_date.h"

#include "platform/exceptions.h"

std::string DateToCompactText(TDateTime value, bool dateOnly) {
    if (TdtTools::WholeDay(value) == 0) {
        return {};
    }
    std::string text = TdtTools::ToString(value, TdtTools::FormCompact);
    if (dateOnly) {
        text.resize(8);
    }
    return text;
}

bool CompactTextToDate(const std::string& text, TDateTime& value) {
    if (text.size() < 8) {
        return false;
    }
    value = 0;
    try {
        value = TdtTools::FromString(text, TdtTools::FormCompact);
        return true;
    } catch (const EMException&) {
        return false;
    }
}
