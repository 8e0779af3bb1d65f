/*
 * Sets the user's decimal separator to a comma, keeping the old one as UTF-8 to write back in
 * Restore, which the destructor calls.
 */
#include <windows.h>

#include "platform/wide_text_win32.h"
#include "support/decimal_comma.h"

TDecimalComma::TDecimalComma() {
    wchar_t previous[8] = {};
    // If reading the current separator fails, nothing is changed and Active stays false.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, previous, 8) > 0) {
        previous_ = WideToUtf8(previous);
        active_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L",") != 0;
    }
}

TDecimalComma::~TDecimalComma() {
    Restore();
}

void TDecimalComma::Restore() noexcept {
    if (active_) {
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, Utf8ToWide(previous_).c_str());
        active_ = false;
    }
}
