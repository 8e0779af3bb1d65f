#pragma once
// One line of the data file, kept small: a monthly period of a large shop can
// hold millions of them. Repeated texts (names, codes) are shared through a
// pool, payment forms are small codes, the fiscal number is a number.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/date_time.h"

// A text shared by many records; it points into a TTextPool or a static table
// and must not outlive it.
class TSharedText {
public:
    TSharedText() : text_(&Empty()) {}
    explicit TSharedText(const std::string* text) : text_(text) {}

    const std::string& str() const { return *text_; }
    bool empty() const { return text_->empty(); }
    bool operator==(std::string_view other) const { return *text_ == other; }

private:
    static const std::string& Empty();
    const std::string* text_;
};

// Interned texts for the records of one period.
class TTextPool {
public:
    TSharedText Intern(std::string_view text);
    void Clear() { texts_.clear(); }
    std::size_t Size() const { return texts_.size(); }

private:
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_set<std::string, THash, std::equal_to<>> texts_;
};

enum class TPaymentForm : std::uint8_t {
    None,
    Gotowka,
    Bon,
    Czek,
    Karta,
    Inna,
    Waluty,
    Przelew,
    Dodatkowa
};
// "Gotówka", "Bon", ...; the empty text for None.
const std::string& PaymentFormName(TPaymentForm form);

// The five payment-form columns of a line.
using TPaymentSlots = std::array<TPaymentForm, 5>;

// The fiscal number column: decimal digits of a whole number, or empty.
class TFiscalId {
public:
    TFiscalId() = default;
    explicit TFiscalId(std::int64_t value) : value_(value) {}
    bool empty() const { return value_ == kEmpty; }
    std::string str() const { return empty() ? std::string() : std::to_string(value_); }
    bool operator==(const TFiscalId&) const = default;

private:
    static constexpr std::int64_t kEmpty = std::numeric_limits<std::int64_t>::min();
    std::int64_t value_ = kEmpty;
};

struct TPozycjaEksportu {
    std::int32_t CashRegisterID = -1;
    std::int32_t ReceiptId = -1;
    std::int32_t TotalBrutto = -1;
    std::int32_t ReceiptItemId = -1;
    std::int32_t TowId = -1;
    std::int32_t PriceBrutto = 0;
    std::int32_t TotalBruttoItem = 0;
    TPaymentSlots PaymentForms{};
    TDateTime OperationDate = 0;
    double Quantity = 0;
    double VatRate = 0;
    TFiscalId FiscalId;
    TSharedText ProductType = InitialProductType();
    TSharedText Kod;
    TSharedText KodGlowny;
    TSharedText NazwaTowaru;
    TSharedText NazwaAsort;
    TSharedText NazwaJedn;

    // PaymentForm1 ... PaymentForm5 (index 0 to 4) as text.
    const std::string& PaymentForm(std::size_t index) const {
        return PaymentFormName(PaymentForms[index]);
    }

    static TSharedText InitialProductType();
};
