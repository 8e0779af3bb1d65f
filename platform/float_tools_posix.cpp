/*
 * Gives the first character of the current C locale's decimal point, or '.' when there is none.
 */
#include "platform/float_tools.h"

#include <clocale>

char LocaleDecimalSeparator() {
    const lconv* conv = std::localeconv();
    return conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0'
               ? conv->decimal_point[0]
               : '.';
}
