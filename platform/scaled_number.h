#pragma once
// Amounts, quantities and rates as scaled integers: a value is Units × 10^-Scale, read
// exactly from its decimal text. The back office's formulas are computed on them with
// 128-bit intermediates and rounded once, where they round, exact halves away from zero.
// A value or a result that does not fit raises EMException.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

class TScaledNumber {
public:
    // Decimals kept when a text has more (values below 10^-18 are no amounts).
    static constexpr int kMaxScale = 18;

    constexpr TScaledNumber() = default;
    // A whole number.
    constexpr TScaledNumber(std::int64_t whole) : units_(whole) {}  // NOLINT: implicit on purpose
    // units × 10^-scale (scale 0 to kMaxScale).
    static TScaledNumber Of(std::int64_t units, int scale);

    // Decimal text: blanks around it, an optional sign, digits with an optional '.', an
    // optional exponent ("1.5e-3"). Nothing for any other text; raises when the value needs
    // more than 64 bits. Decimals beyond kMaxScale are rounded (halves away from zero).
    static std::optional<TScaledNumber> Parse(std::string_view text);
    // The shortest decimal text that reads back as the same double: the number as it was
    // typed, not the binary fraction nearest to it (1.005, not 1.00499999999999989...).
    // Raises for NaN, infinities and values out of range.
    static TScaledNumber FromDouble(double value);

    std::int64_t Units() const { return units_; }
    int Scale() const { return scale_; }
    int Sign() const { return units_ > 0 ? 1 : units_ < 0 ? -1 : 0; }
    bool IsZero() const { return units_ == 0; }
    // The units at exactly `places` decimals; raises when the value has more decimals or
    // the units do not fit 64 bits.
    std::int64_t UnitsAt(int places) const;
    // The nearest double.
    double ToDouble() const;
    // Plain decimal text without trailing zeros: "-12.34", "0.005", "7".
    std::string ToString() const;

    friend TScaledNumber operator+(TScaledNumber a, TScaledNumber b);
    friend TScaledNumber operator-(TScaledNumber a, TScaledNumber b);
    TScaledNumber operator-() const;
    // Equal values, whatever their scale.
    friend bool operator==(TScaledNumber a, TScaledNumber b) {
        return a.units_ == b.units_ && a.scale_ == b.scale_;
    }

private:
    // Kept with the fewest decimals (no trailing zero in the units), so that equal values
    // are equal members.
    void Normalize();

    std::int64_t units_ = 0;
    int scale_ = 0;
};

// (product of `factors`) / (product of `divisors`), computed exactly and rounded once to
// `places` decimals, exact halves away from zero. Raises for a divisor of 0 and for a
// product or result that does not fit.
TScaledNumber RoundedQuotient(std::initializer_list<TScaledNumber> factors,
                              std::initializer_list<TScaledNumber> divisors, int places);

// The value in hundredths (grosze), rounded to a whole number.
std::int64_t Hundredths(TScaledNumber value);
