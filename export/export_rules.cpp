// The parts of the export engine that need no database: periods, line formats,
// fiscal numbers, product types and payment forms.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "export/eksporter.h"
#include "platform/file_system.h"
#include "platform/float_tools.h"
#include "platform/text_tools.h"

namespace {

int DayOfMonth(TDateTime value) {
    return TdtTools::Decode(value).Day;
}
int MonthOf(TDateTime value) {
    return TdtTools::Decode(value).Month;
}

// 24 bytes hold any 64-bit value, which takes at most 20 characters with its sign.
void AppendInt(std::string& line, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

// FloatToStr, with whole numbers (most quantities and rates) written without printf.
void AppendFloat(std::string& line, double value) {
    // Below 1e15 a whole double converts exactly to int64, so 2.0 is written "2" while 2.5 goes to
    // AppendFloatToStr.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        AppendInt(line, static_cast<std::int64_t>(value));
        return;
    }
    AppendFloatToStr(line, value);
}

// UTF-8 continuation bytes have the form 10xxxxxx; only lead bytes start a character.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// ColumnText appended in place.
void AppendColumn(std::string& line, std::string_view text, std::size_t maxChars = 0) {
    std::size_t end = text.size();
    // A text of no more bytes than the limit has no more characters either.
    if (maxChars > 0 && text.size() > maxChars) {
        std::size_t chars = 0;
        // Counts characters by their lead bytes and cuts where character maxChars + 1 begins: with
        // a limit of 2, "ąbc" (bytes C4 85 62 63) is cut before byte 3, keeping "ąb".
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!IsContinuationByte(text[i])) {
                if (chars == maxChars) {
                    end = i;
                    break;
                }
                ++chars;
            }
        }
    }
    const std::size_t start = line.size();
    line.append(text.data(), end);
    for (std::size_t i = start; i < line.size(); ++i) {
        const char c = line[i];
        // The first test lets most bytes through cheaply; only tab, CR and LF become spaces, and
        // only in the text just appended.
        if (static_cast<unsigned char>(c) <= '\r' && (c == '\t' || c == '\r' || c == '\n')) {
            line[i] = ' ';
        }
    }
}

// Writes only the last two digits, zero-padded, so 7 becomes "07".
void AppendTwoDigits(char*& out, int value) {
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
}

}  // namespace

std::vector<std::pair<TDateTime, TDateTime>> SchedulePeriods(TDateTime from, TDateTime to,
                                                             int frequency, int weekday,
                                                             int monthDay) {
    std::vector<std::pair<TDateTime, TDateTime>> periods;
    if (frequency == kScheduleWeekly) {
        // A weekday above 7 falls back to day 1.
        const int boundaryDay = weekday > 7 ? 1 : weekday;
        TDateTime start = from;
        bool offBoundary = TdtTools::DayOfWeekPl(start) != boundaryDay;
        for (TDateTime cursor = start + 1; cursor <= to; cursor += 1) {
            // A start on the boundary day keeps its week whole; a start off it may end on the very
            // next day.
            if (TdtTools::SameWeekPl(cursor, start) && !offBoundary) {
                continue;
            }
            // A period ends on the first later day whose weekday is at least the boundary:
            // boundary 3 and a start on day 1 give a period to day 3, a start on day 5 gives one
            // to day 6.
            if (TdtTools::DayOfWeekPl(cursor) < boundaryDay) {
                continue;
            }
            offBoundary = false;
            // Only whole periods are added; the days after the last boundary up to `to` are left
            // for a later call.
            periods.emplace_back(start, cursor);
            start = cursor;
        }
    } else if (frequency == kScheduleMonthly) {
        // A month day above 31 falls back to 1.
        const int boundaryDay = monthDay > 31 ? 1 : monthDay;
        TDateTime start = from;
        bool offBoundary = DayOfMonth(start) != boundaryDay;
        for (TDateTime cursor = start + 1; cursor <= to; cursor += 1) {
            const int startMonth = MonthOf(start);
            const int cursorMonth = MonthOf(cursor);
            if (cursorMonth == startMonth && !offBoundary) {
                continue;
            }
            // A month without the boundary day ends its period at the first day of the month after
            // it: boundary 31 and a start on January 31 cut on March 1, since March is two months
            // after the start; 11 to 1 and 12 to 2 are the same two-month step across a year end.
            const bool boundary =
                DayOfMonth(cursor) >= boundaryDay || cursorMonth - startMonth > 1 ||
                (cursorMonth == 1 && startMonth == 11) || (cursorMonth == 2 && startMonth == 12);
            if (!boundary) {
                continue;
            }
            offBoundary = false;
            periods.emplace_back(start, cursor);
            start = cursor;
        }
    } else {
        // One period per calendar day; the first keeps the time of `from`, later ones start at
        // midnight: the 3rd 10:00 to the 5th gives the 3rd 10:00 to the 4th 10:00, then the 4th to
        // the 5th.
        while (TdtTools::WholeDay(from) < TdtTools::WholeDay(to)) {
            periods.emplace_back(from, from + 1);
            from = TdtTools::Date(from) + 1;
        }
    }
    return periods;
}

std::size_t PeriodsUpToBooking(const std::vector<std::pair<TDateTime, TDateTime>>& periods,
                               TDateTime newest) {
    if (newest == 0) {
        return 0;
    }
    std::size_t count = 0;
    // Periods come in start order, so counting stops at the first that starts after `newest`:
    // starts 1, 2, 3 and newest 2.5 give 2.
    while (count < periods.size() && periods[count].first <= newest) {
        ++count;
    }
    return count;
}

const char kInfoFileHeader[] =
    "ShopName\tStreetNumber\tCity\tZipCode\tTax Identification Number\tEmail\tPhone\tShopID\t"
    "CashRegisterId\tCashRegisterName\tStorageName";

// The 20 names are in the order AppendDataLine writes its columns.
const char kDataFileHeader[] =
    "CashRegisterID\tOperationDate\tReceiptId\tFiscalId\tPaymentForm1\t"
    "PaymentForm2\tPaymentForm3\tPaymentForm4\tPaymentForm5\t"
    "TotalBrutto\tReceiptItemId\tEan\tName\tGroup\tQuantity\t"
    "UnitName\tPriceBrutto\tVatRate\tTotalBruttoItem\tProductType";

std::string ColumnText(std::string_view text, std::size_t maxChars) {
    // Works like AppendColumn, returning a copy.
    std::string clean(text);
    for (char& c : clean) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return maxChars == 0 ? clean : TxTools::LeftChars(clean, maxChars);
}

void AppendOperationDate(std::string& line, TDateTime value) {
    const TDateTimeParts parts = TdtTools::Decode(value);
    char buffer[48];
    // The year is not padded; 16 bytes for it and 15 for the fixed part fit the 48-byte buffer.
    char* out = std::to_chars(buffer, buffer + 16, parts.Year).ptr;
    *out++ = '-';
    AppendTwoDigits(out, parts.Month);
    *out++ = '-';
    AppendTwoDigits(out, parts.Day);
    *out++ = ' ';
    AppendTwoDigits(out, parts.Hour);
    *out++ = ':';
    AppendTwoDigits(out, parts.Minute);
    *out++ = ':';
    AppendTwoDigits(out, parts.Second);
    line.append(buffer, out);
}

void AppendDataLine(std::string& line, const TPozycjaEksportu& record) {
    AppendInt(line, record.CashRegisterID);
    line += '\t';
    // Items of one receipt share their time: format it once.
    // NaN equals nothing, so the first line always formats its date.
    thread_local TDateTime lastDate = std::numeric_limits<double>::quiet_NaN();
    thread_local std::string lastDateText;
    if (record.OperationDate != lastDate) {
        lastDate = record.OperationDate;
        lastDateText.clear();
        AppendOperationDate(lastDateText, lastDate);
    }
    line += lastDateText;
    line += '\t';
    AppendInt(line, record.ReceiptId);
    line += '\t';
    // An empty fiscal id leaves the column empty between its tabs.
    if (!record.FiscalId.empty()) {
        AppendInt(line, record.FiscalId.value());
    }
    for (std::size_t slot = 0; slot < record.PaymentForms.size(); ++slot) {
        line += '\t';
        line += record.PaymentForm(slot);
    }
    line += '\t';
    AppendInt(line, record.TotalBrutto);
    line += '\t';
    AppendInt(line, record.ReceiptItemId);
    line += '\t';
    // The item's own code wins; the main code is used only when it is empty; at most 20
    // characters.
    AppendColumn(line, record.Kod.empty() ? record.KodGlowny.str() : record.Kod.str(), 20);
    line += '\t';
    AppendColumn(line, record.NazwaTowaru.str(), 60);
    line += '\t';
    AppendColumn(line, record.NazwaAsort.str(), 30);
    line += '\t';
    AppendFloat(line, record.Quantity);
    line += '\t';
    AppendColumn(line, record.NazwaJedn.str(), 10);
    line += '\t';
    AppendInt(line, record.PriceBrutto);
    line += '\t';
    // Rounding first lets a rate such as 23.0 be written "23" by the whole-number path.
    AppendFloat(line, TfTools::Round(record.VatRate, 2));
    line += '\t';
    AppendInt(line, record.TotalBruttoItem);
    line += '\t';
    // The product type has no length limit.
    AppendColumn(line, record.ProductType.str());
}

std::string InfoLine(const TShopInfo& shop, std::int64_t registerNumber,
                     const std::string& registerName, const std::string& storageName) {
    std::string line;
    // These eight columns and the three after them match the 11 names of kInfoFileHeader; the line
    // has no trailing tab.
    for (const std::string* value : {&shop.ShopName, &shop.StreetNumber, &shop.City, &shop.ZipCode,
                                     &shop.TaxId, &shop.Email, &shop.Phone, &shop.ShopId}) {
        AppendColumn(line, *value);
        line += '\t';
    }
    AppendInt(line, registerNumber);
    line += '\t';
    AppendColumn(line, registerName);
    line += '\t';
    AppendColumn(line, storageName);
    return line;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    return RenameNoReplace(from, to);
}

std::optional<std::int32_t> FiscalNumberOf(std::string_view text) {
    // Only the first "P:" counts: "xP:123 y" gives 123, while "P:" with no digits after it, or
    // digits beyond int32, give none.
    const std::size_t position = text.find("P:");
    if (position == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t end = position + 2;
    const std::size_t begin = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data() + begin, text.data() + end, value);
    if (begin == end || result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

std::string TEksporter::ExtractFiscalNumber(const std::string& text) {
    const auto number = FiscalNumberOf(text);
    return number ? std::to_string(*number) : std::string();
}

const std::string& TEksporter::ProductTypeName(std::int64_t typTowaru, std::int64_t sledzPartii) {
    static const std::array<std::string, 13> names{"Towar",
                                                   "Prasa",
                                                   "Paliwo",
                                                   "Karton",
                                                   "Winieta",
                                                   "Zestaw",
                                                   "Receptura",
                                                   "Opakowanie",
                                                   "Usługa",
                                                   "PrePaid",
                                                   "Opakowanie jednorazowe",
                                                   "Opłata za op. jedn.",
                                                   "Kaucja DRS"};
    // Type 0 takes its name from sledzPartii 1 to 6 (names 1 to 6); types 1 to 6 take names 7 to
    // 12, so type 3 is "PrePaid"; anything else is "Towar".
    if (typTowaru == 0) {
        return sledzPartii >= 1 && sledzPartii <= 6 ? names[static_cast<std::size_t>(sledzPartii)]
                                                    : names[0];
    }
    if (typTowaru >= 1 && typTowaru <= 6) {
        return names[static_cast<std::size_t>(6 + typTowaru)];
    }
    return names[0];
}

void TEksporter::AddPaymentForm(double amount, TPaymentForm form, TPaymentSlots& slots) {
    // A zero amount takes no slot; otherwise the form fills the first free slot, is dropped once
    // all five are taken, and can fill more than one slot.
    if (amount == 0.0) {
        return;
    }
    for (auto& slot : slots) {
        if (slot == TPaymentForm::None) {
            slot = form;
            return;
        }
    }
}

std::string TEksporter::FormatOperationDate(TDateTime value) {
    std::string text;
    AppendOperationDate(text, value);
    return text;
}
