#pragma once
// Number helpers of the back office.

#include <string>

class TfTools {
public:
    // Rounds to `places` decimal places, exact halves away from zero.
    static double Round(double value, int places);
};

// General floating-point text: shortest form with up to 15 significant digits,
// no trailing zeros, no thousands separator, and the decimal separator of the
// process locale's LC_NUMERIC (a comma under pl_PL.UTF-8).
std::string FloatToStr(double value);

// The decimal separator of the process locale.
char LocaleDecimalSeparator();
