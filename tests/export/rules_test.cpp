/*
 * Table-driven checks of the export rules that need no database. SchedulePeriods cuts a date range
 * into daily, weekly or monthly periods, and PeriodsUpToBooking counts the periods up to the
 * newest booking. Other tests cover the TEksporter helpers that read a fiscal number, name a
 * product type and fill payment slots. The last test builds TPozycjaEksportu records with texts
 * interned in a TTextPool and checks the tab-separated data and info lines: long texts are cut,
 * tabs and line breaks are replaced, and numbers take a decimal comma under the Polish locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "export/eksporter.h"
#include "support/decimal_comma.h"

namespace {

// A date at a whole hour. EncodeDate gives the day and EncodeTime the fraction added to it, so
// D(2024, 3, 1, 12) is half a day after D(2024, 3, 1).
TDateTime D(int year, int month, int day, int hour = 0) {
    return TdtTools::EncodeDate(year, month, day) + TdtTools::EncodeTime(hour, 0, 0);
}

// Writes the periods as "from..to" joined by ", ", so an empty list gives "" and each case
// compares as one string. By the expected texts, ToRegionalText leaves out a midnight time and
// shows any other time.
std::string Text(const std::vector<std::pair<TDateTime, TDateTime>>& periods) {
    std::string text;
    for (const auto& [from, to] : periods) {
        text += (text.empty() ? "" : ", ") + TdtTools::ToRegionalText(from) + ".." +
                TdtTools::ToRegionalText(to);
    }
    return text;
}

// Each case gives the frequency (0 daily, 1 weekly, 2 monthly, 7 falls back to daily), the weekday
// used by the weekly rule and the day of month used by the monthly one. A range that does not end
// on a boundary loses its incomplete tail. Weekly with weekday 5 breaks on the Fridays 8 and 15
// March 2024, so 1 to 14 March gives only 1..8, while 1 to 15 March adds 8..15.
TEST(SchedulePeriods, DailyWeeklyAndMonthly) {
    struct Case {
        const char* name;
        TDateTime from, to;
        int frequency, weekday, monthDay;
        const char* expected;
    };
    const Case cases[] = {
        {"daily", D(2024, 3, 1), D(2024, 3, 4), 0, 0, 0,
         "2024-03-01..2024-03-02, 2024-03-02..2024-03-03, 2024-03-03..2024-03-04"},
        {"daily, start equal to end", D(2024, 3, 4), D(2024, 3, 4), 0, 0, 0, ""},
        {"daily, time part only in the first period", D(2024, 3, 1, 10), D(2024, 3, 3), 0, 0, 0,
         "2024-03-01 10:00:00..2024-03-02 10:00:00, 2024-03-02..2024-03-03"},
        {"unknown frequency is daily", D(2024, 3, 1), D(2024, 3, 3), 7, 5, 10,
         "2024-03-01..2024-03-02, 2024-03-02..2024-03-03"},
        {"weekly from the boundary day, end included", D(2024, 3, 1), D(2024, 3, 15), 1, 5, 0,
         "2024-03-01..2024-03-08, 2024-03-08..2024-03-15"},
        {"weekly, incomplete week left", D(2024, 3, 1), D(2024, 3, 14), 1, 5, 0,
         "2024-03-01..2024-03-08"},
        {"weekly from a Wednesday", D(2024, 3, 6), D(2024, 3, 22), 1, 5, 0,
         "2024-03-06..2024-03-08, 2024-03-08..2024-03-15, 2024-03-15..2024-03-22"},
        {"weekly from a Saturday", D(2024, 3, 2), D(2024, 3, 15), 1, 5, 0,
         "2024-03-02..2024-03-03, 2024-03-03..2024-03-08, 2024-03-08..2024-03-15"},
        {"weekly, D = 9 is Monday", D(2024, 3, 4), D(2024, 3, 18), 1, 9, 0,
         "2024-03-04..2024-03-11, 2024-03-11..2024-03-18"},
        {"weekly, D = 9 from a Wednesday", D(2024, 3, 6), D(2024, 3, 18), 1, 9, 0,
         "2024-03-06..2024-03-07, 2024-03-07..2024-03-11, 2024-03-11..2024-03-18"},
        {"monthly, M = 10", D(2024, 1, 10), D(2024, 3, 15), 2, 0, 10,
         "2024-01-10..2024-02-10, 2024-02-10..2024-03-10"},
        {"monthly, M = 10 from the 15th", D(2024, 1, 15), D(2024, 2, 10), 2, 0, 10,
         "2024-01-15..2024-01-16, 2024-01-16..2024-02-10"},
        {"monthly, M = 31 skips short months", D(2024, 1, 31), D(2024, 8, 1), 2, 0, 31,
         "2024-01-31..2024-03-01, 2024-03-01..2024-05-01, 2024-05-01..2024-07-01"},
        {"monthly, M = 31 across the year", D(2023, 12, 31), D(2024, 4, 1), 2, 0, 31,
         "2023-12-31..2024-01-31, 2024-01-31..2024-03-01"},
        {"monthly, M = 10 across the year", D(2023, 12, 10), D(2024, 2, 10), 2, 0, 10,
         "2023-12-10..2024-01-10, 2024-01-10..2024-02-10"},
        {"monthly, M above 31 is the 1st", D(2024, 1, 1), D(2024, 3, 1), 2, 0, 40,
         "2024-01-01..2024-02-01, 2024-02-01..2024-03-01"},
    };
    // The case name goes into the failure message, because one test holds all the cases.
    for (const Case& c : cases) {
        EXPECT_EQ(Text(SchedulePeriods(c.from, c.to, c.frequency, c.weekday, c.monthDay)),
                  c.expected)
            << c.name;
    }
}

// The periods of a pass end with the one holding the newest booking; the later ones stay.
TEST(SchedulePeriods, UpToTheNewestBooking) {
    // From 1 to 5 March this gives four daily periods, and from 1 to 22 March three weekly ones
    // ending on 8, 15 and 22 March.
    const auto daily = SchedulePeriods(D(2024, 3, 1), D(2024, 3, 5), 0, 0, 0);
    const auto weekly = SchedulePeriods(D(2024, 3, 1), D(2024, 3, 22), 1, 5, 0);
    struct Case {
        const char* name;
        // A reference to the local vectors above, so no Case may outlive daily and weekly.
        const std::vector<std::pair<TDateTime, TDateTime>>& periods;
        TDateTime newest;
        std::size_t expected;
    };
    // A booking belongs to the period whose start it reaches and whose end it has not. So 8 March,
    // which ends the first week and opens the second, gives 2. A newest date of 0 gives 0, and 5
    // March 10:00, past the last daily end, still gives all 4.
    const Case cases[] = {
        {"no booking", daily, 0, 0},
        {"in the first day", daily, D(2024, 3, 1), 1},
        {"a time within the second day", daily, D(2024, 3, 2, 23), 2},
        {"in the last day", daily, D(2024, 3, 4), 4},
        {"in the incomplete day after the last", daily, D(2024, 3, 5, 10), 4},
        {"first day of the second week", weekly, D(2024, 3, 8), 2},
        {"last day of the second week", weekly, D(2024, 3, 14), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeriodsUpToBooking(c.periods, c.newest), c.expected) << c.name;
    }
}

TEST(ExportRules, FiscalNumbers) {
    // The number is read after the first "P:" and stops at ';', at any other non-digit or at the
    // end: "X;P:12A" gives "12" and "A:1;P:5;P:6" gives "5". Leading zeros are dropped, so "007"
    // gives "7". Text without "P:" or without digits gives "". 2147483647, the largest int, is
    // kept, while 99999999999 does not fit and gives "".
    const std::pair<const char*, const char*> cases[] = {{"P:123;", "123"},
                                                         {"P:007;", "7"},
                                                         {"P:;", ""},
                                                         {"X;P:12A", "12"},
                                                         {"X;P:45", "45"},
                                                         {"12345", ""},
                                                         {"", ""},
                                                         {"P:99999999999;", ""},
                                                         {"P:2147483647", "2147483647"},
                                                         {"A:1;P:5;P:6", "5"}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TEksporter::ExtractFiscalNumber(text), expected) << text;
    }
}

TEST(ExportRules, ProductTypes) {
    // For type 0 the second value picks a name for 1 to 6, and any other value falls back to
    // "Towar". Types 1 to 6 ignore it, so {1, 3} is "Opakowanie", not "Karton". Types outside 0 to
    // 6 also give "Towar".
    const std::tuple<int, int, const char*> cases[] = {{0, 1, "Prasa"},
                                                       {0, 2, "Paliwo"},
                                                       {0, 3, "Karton"},
                                                       {0, 4, "Winieta"},
                                                       {0, 5, "Zestaw"},
                                                       {0, 6, "Receptura"},
                                                       {0, 0, "Towar"},
                                                       {0, 7, "Towar"},
                                                       {0, -1, "Towar"},
                                                       {1, 3, "Opakowanie"},
                                                       {2, 0, "Usługa"},
                                                       {3, 0, "PrePaid"},
                                                       {4, 0, "Opakowanie jednorazowe"},
                                                       {5, 0, "Opłata za op. jedn."},
                                                       {6, 9, "Kaucja DRS"},
                                                       {7, 0, "Towar"},
                                                       {-1, 1, "Towar"}};
    for (const auto& [type, batch, expected] : cases) {
        EXPECT_EQ(TEksporter::ProductTypeName(type, batch), expected) << type << "/" << batch;
    }
}

TEST(ExportRules, PaymentFormsFillFiveSlots) {
    // Value-initialised, so every slot starts empty and each AddPaymentForm call fills the next
    // free one.
    TPaymentSlots slots{};
    // A negative amount still adds its form, as does NaN below, while Bon with 0 is skipped. The
    // four forms with amount 1 then fill Karta, Inna and Waluty. Przelew finds all five slots
    // taken and is dropped.
    TEksporter::AddPaymentForm(-5, TPaymentForm::Gotowka, slots);
    TEksporter::AddPaymentForm(0, TPaymentForm::Bon, slots);
    TEksporter::AddPaymentForm(std::nan(""), TPaymentForm::Czek, slots);
    for (auto form :
         {TPaymentForm::Karta, TPaymentForm::Inna, TPaymentForm::Waluty, TPaymentForm::Przelew}) {
        TEksporter::AddPaymentForm(1, form, slots);
    }
    EXPECT_EQ(slots, (TPaymentSlots{TPaymentForm::Gotowka, TPaymentForm::Czek, TPaymentForm::Karta,
                                    TPaymentForm::Inna, TPaymentForm::Waluty}));
    // PaymentFormName gives the text written into the data line, as "Gotówka" in the test below.
    EXPECT_EQ(PaymentFormName(TPaymentForm::Gotowka), "Gotówka");
    EXPECT_EQ(PaymentFormName(TPaymentForm::Dodatkowa), "Dodatkowa");
}

TEST(ExportRules, DataAndInfoLines) {
    TTextPool pool;
    TPozycjaEksportu record;
    record.CashRegisterID = 3;
    // The 999 milliseconds do not round the seconds up: the line shows 09:04:07.
    record.OperationDate = TdtTools::EncodeDate(2024, 3, 5) + TdtTools::EncodeTime(9, 4, 7, 999);
    record.ReceiptId = 77;
    record.FiscalId = TFiscalId(12);
    // Two forms fill the first two of the five payment columns. The other three stay empty, giving
    // the run of empty fields after "Karta".
    record.PaymentForms = {TPaymentForm::Gotowka, TPaymentForm::Karta};
    record.TotalBrutto = 1234;
    record.ReceiptItemId = 2;
    record.KodGlowny = pool.Intern("5900000000001");
    // 59 'a' followed by "ółx" comes out as the 59 'a' and "ó" only.
    record.NazwaTowaru = pool.Intern(std::string(59, 'a') + "ółx");
    // Tab, carriage return and line feed each become a space, so this prints "Na poje  ".
    record.NazwaAsort = pool.Intern("Na\tpoje\r\n");
    record.Quantity = 0.5;
    // Written as "kilogramów", its first 10 characters.
    record.NazwaJedn = pool.Intern("kilogramówka");
    record.PriceBrutto = -333;
    // Written rounded, as 23.
    record.VatRate = 22.999;
    record.TotalBruttoItem = 617;
    // The product type column shows this name, "Usługa" for type 2.
    record.ProductType = TSharedText(&TEksporter::ProductTypeName(2, 0));
    std::string line;
    AppendDataLine(line, record);
    EXPECT_EQ(line,
              "3\t2024-03-05 09:04:07\t77\t12\tGotówka\tKarta\t\t\t\t1234\t2\t5900000000001\t" +
                  std::string(59, 'a') + "ó\tNa poje  \t0.5\tkilogramów\t-333\t23\t617\tUsługa");

    // A default record: the ids and TotalBrutto print as -1, the zero date as 1899-12-30 00:00:00,
    // the fiscal, payment and text columns empty and the other number columns as 0.
    TPozycjaEksportu empty;
    line.clear();
    // With Kod set, the code column shows Kod instead of KodGlowny, cut to its first 20
    // characters.
    empty.Kod = pool.Intern("1234567890123456789012345");
    empty.KodGlowny = pool.Intern("main");
    AppendDataLine(line, empty);
    EXPECT_EQ(line,
              "-1\t1899-12-30 "
              "00:00:00\t-1\t\t\t\t\t\t\t-1\t-1\t12345678901234567890\t\t\t0\t\t0\t0\t0\t0");

    // Switches the C locale to pl_PL.UTF-8 when it is installed. Without that locale the decimal
    // comma cannot be checked, so the rest is skipped.
    TDecimalComma comma;
    if (!comma.Active()) {
        GTEST_SKIP() << "pl_PL.UTF-8 locale not generated";
    }
    line.clear();
    record.VatRate = 8.5;
    AppendDataLine(line, record);
    // Restored right after the line is built, so the checks and any later tests run under the
    // former locale.
    comma.Restore();
    // Quantity and VAT rate follow the locale's decimal comma: 0,5 and 8,5.
    EXPECT_NE(line.find("\t0,5\tkilogramów\t-333\t8,5\t617\t"), std::string::npos) << line;

    TShopInfo shop{"Sklep\tA 1", "Ul. 2", "Miasto", "00-001", "123", "a@b", "555", "S1"};
    // Tabs and line breaks inside the shop and till texts become spaces, so each value stays one
    // field: "Sklep\tA 1" prints as "Sklep A 1".
    EXPECT_EQ(InfoLine(shop, 4, "Kasa\n4", "Magazyn"),
              "Sklep A 1\tUl. 2\tMiasto\t00-001\t123\ta@b\t555\tS1\t4\tKasa 4\tMagazyn");
}

}  // namespace
