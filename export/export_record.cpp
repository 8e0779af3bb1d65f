/*
 * Keeps texts that records need beyond their row, names the payment forms from a fixed table, and
 * gives each record the same initial product type.
 */
#include "export/export_record.h"

TSharedText TTextPool::Intern(std::string_view text) {
    if (text.empty()) {
        return TSharedText();
    }
    auto found = texts_.find(text);
    if (found == texts_.end()) {
        found = texts_.emplace(text).first;
    }
    // The pointer into the set stays valid as more texts are added, until Clear.
    return TSharedText(&*found);
}

const std::string& PaymentFormName(TPaymentForm form) {
    static const std::array<std::string, 9> names{"",     "Gotówka", "Bon",     "Czek",     "Karta",
                                                  "Inna", "Waluty",  "Przelew", "Dodatkowa"};
    const auto index = static_cast<std::size_t>(form);
    // A code outside the table gets the empty name, as None does.
    return index < names.size() ? names[index] : names[0];
}

TSharedText TPozycjaEksportu::InitialProductType() {
    static const std::string initial = "0";
    return TSharedText(&initial);
}
