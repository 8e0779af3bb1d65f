/*
 * Switches the process's LC_NUMERIC to the Polish locale and puts the saved locale name back in
 * Restore, which the destructor calls.
 */
#include <clocale>

#include "support/decimal_comma.h"

TDecimalComma::TDecimalComma() {
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    active_ = std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") != nullptr;
}

TDecimalComma::~TDecimalComma() {
    Restore();
}

void TDecimalComma::Restore() noexcept {
    if (active_) {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        active_ = false;
    }
}
