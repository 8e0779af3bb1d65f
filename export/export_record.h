#pragma once
// One line of the data file. The engine fills one record per row and writes it
// at once, so its texts only refer to the row's values (or to a TTextPool of
// whoever keeps records longer); payment forms are small codes, the fiscal
// number is a number.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/date_time.h"

// A text a record refers to without owning it: a value of the current row, a
// TTextPool entry or a static table; it must not outlive what it refers to.
class TSharedText {
public:
    TSharedText() = default;
    explicit TSharedText(const std::string* text) : text_(*text) {}
    explicit TSharedText(std::string_view text) : text_(text) {}

    std::string_view str() const { return text_; }
    bool empty() const { return text_.empty(); }
    bool operator==(std::string_view other) const { return text_ == other; }

private:
    std::string_view text_;
};

// Interned texts, for records kept beyond their row.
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
    std::int64_t value() const { return value_; }
    std::string str() const { return empty() ? std::string() : std::to_string(value_); }
    bool operator==(const TFiscalId&) const = default;

private:
    static constexpr std::int64_t kEmpty = std::numeric_limits<std::int64_t>::min();
    std::int64_t value_ = kEmpty;
};

// Whole numbers are read on 64 bits, so a large id or amount is written as it is.
struct TPozycjaEksportu {
    std::int64_t CashRegisterID = -1;
    std::int64_t ReceiptId = -1;
    std::int64_t TotalBrutto = -1;
    std::int64_t ReceiptItemId = -1;
    std::int64_t TowId = -1;
    std::int64_t PriceBrutto = 0;
    std::int64_t TotalBruttoItem = 0;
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
