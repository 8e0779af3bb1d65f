#pragma once
// The user's regional settings switched to a decimal comma for the life of the object
// and put back afterwards: on Linux the process locale's LC_NUMERIC (pl_PL.UTF-8), on
// Windows the user's decimal separator.

#include <string>

class TDecimalComma {
public:
    TDecimalComma();
    ~TDecimalComma();
    TDecimalComma(const TDecimalComma&) = delete;
    TDecimalComma& operator=(const TDecimalComma&) = delete;

    // False where the setting cannot be had (the Polish locale not generated).
    bool Active() const noexcept { return active_; }
    // Back to the previous setting before the end of the object.
    void Restore() noexcept;

private:
    bool active_ = false;
    std::string previous_;
};
