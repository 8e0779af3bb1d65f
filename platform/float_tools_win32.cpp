/*
 * Gives the user default locale's decimal separator, or '.' when the call fails or the separator
 * is not ASCII.
 */
#include "platform/float_tools.h"

#include <windows.h>

char LocaleDecimalSeparator() {
    wchar_t separator[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 0 &&
        separator[0] > 0 && separator[0] < 0x80) {
        return static_cast<char>(separator[0]);
    }
    return '.';
}
