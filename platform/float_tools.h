#pragma once
// Number helpers of the back office.

#include <string>

class TfTools {
public:
    // Rounds to `places` decimal places as the value reads in decimal (its shortest
    // digits): exact halves away from zero (1.005 to 1.01), anything else to the nearest
    // (25064.49997 to 25064).
    static double Round(double value, int places);
};

// General floating-point text: shortest form with up to 15 significant digits,
// no trailing zeros, no thousands separator, and the decimal separator of the
// process locale's LC_NUMERIC (a comma under pl_PL.UTF-8).
std::string FloatToStr(double value);
void AppendFloatToStr(std::string& out, double value);

// The decimal separator of the process locale.
char LocaleDecimalSeparator();
