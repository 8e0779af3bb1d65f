/*
 * Checks the extraction step against seeded back-office rows. Each test calls Open with catalogue
 * rows and receipt or document rows, and sometimes with a schema change. It then builds a
 * TTestEksporter through Engine, sets the day from 5 to 6 March 2024 with SetRange, and calls
 * ExtractData. The test then compares the recorded lines and the recording log with hand-derived
 * values. Money is checked as whole hundredths on 64 bits. Rounding cases are traced in each table
 * of cases.
 */
#include <cstdlib>

#include "export/export_fixture.h"

namespace {

// Till 2 has Numer 100, above the 99 the extraction accepts, so anything on that till is skipped
// with a SEVERE line. Product 3 has unit kg and an AsId that has no Asort row.
const char kCatalogue[] = R"(
insert into Magazyn (MagId, Nazwa) values (1, 'Główny');
insert into Kasa (KasaId, Numer, Nazwa, MagId) values (1, 1, 'Kasa 1', 1), (2, 100, 'Kasa duża', 1);
insert into Asort (AsId, Nazwa) values (1, 'Nabiał');
insert into JM (JMId, Nazwa) values (1, 'szt'), (2, 'kg');
insert into Towar (TowId, Nazwa, Kod, TypTowaru, SledzPartii, AsId, JMId) values
  (1, 'Mleko 2%', '5900000000011', 0, 0, 1, 1),
  (2, 'Gazeta', '977000000002', 0, 1, 1, 1),
  (3, 'Usługa X', 'U3', 2, 0, 0, 2);
)";

// Receipt 10's second line has quantity 0.00005, which is logged as zero and skipped. Receipt 11
// is on till 2. Receipt 12 names till 77, which has no Kasa row. Receipts 13 to 16 are left out by
// Aktywny, TypPar or Zmiana. Receipt 17 is stamped on the 4th but its Zmiana is the 5th, so it is
// kept.
const char kReceipts[] = R"(
insert into Paragon (ParId, KasaId, TypPar, DataCzas, Zmiana, CechyPar, Brutto, Gotowka, Karta)
  values (10, 1, 0, '2024-03-05 09:04:07', '2024-03-05', 'X;P:007;', 12.34, 2.34, 10);
insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, WartoscBrutto, Kod) values
  (10, 1, 1, 800, 3, 10, ''), (10, 2, 1, 800, 0.00005, 1, ''), (10, 3, 2, 0, -1, -5, 'KOD-SKAN');
insert into Paragon (ParId, KasaId, TypPar, DataCzas, Zmiana)
  values (11, 2, 1, '2024-03-05 10:00:00', '2024-03-05');
insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values
  (11, 1, 1, 1, 1), (11, 2, 1, 1, 1), (11, 3, 1, 1, 1);
insert into Paragon (ParId, KasaId, TypPar, DataCzas, Zmiana, CechyPar, Brutto, Gotowka, Bony,
  Czek, Karta, InneFPlat, Waluty, Przelew, DodFPlat)
  values (12, 77, 1, '2024-03-05 08:00:00', '2024-03-05', 'brak', 1, -1, 1, 1, 1, 1, 1, 1, 1);
insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, WartoscBrutto) values (12, 1, 3, -100, 1, 1);
insert into Paragon (ParId, KasaId, TypPar, Aktywny, DataCzas, Zmiana) values
  (13, 1, 0, 0, '2024-03-05 11:00:00', '2024-03-05'),
  (14, 1, 2, 1, '2024-03-05 11:00:00', '2024-03-05'),
  (15, 1, 0, 1, '2024-03-05 11:00:00', '2024-03-06'),
  (16, 1, 0, 1, '2024-03-04 23:00:00', '2024-03-04'),
  (17, 1, 0, 1, '2024-03-04 23:59:00', '2024-03-05');
insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values
  (13, 1, 1, 1, 1), (14, 1, 1, 1, 1), (15, 1, 1, 1, 1), (16, 1, 1, 1, 1), (17, 1, 1, 1, 1);
)";

// Receipt 30 is stamped later in the day than every document, yet its line still comes first.
// Documents 24 to 28 each differ from a kept document in one column (till 2, Opcja1, Aktywny,
// TypDok, Zmiana), and none of them yields a line.
const char kDocuments[] = R"(
insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values (30, 1, '2024-03-05 23:00:00', '2024-03-05');
insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values (30, 1, 1, 1, 1);
insert into Dok (DokId, TypDok, Data, Zmiana, KolejnyWDniu, Param1, Param3, Netto, Podatek, Zaplacono, Kwota5)
  values (20, 21, '2024-03-05', '2024-03-05', 1, 55, 3600, 100, 23, 100, 60);
insert into DokKasa (DokId, KasaId) values (20, 1);
insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, Przelicznik, CenaNetto, Rabat, Stawka)
  values (20, 1, 1, 1, 2, 1, 10, 0, 2300), (20, 2, 2, 2, 1, 1, 5, 0, 800);
insert into TekstPoz (DokId, Kolejnosc, Znaczenie, Tekst) values (20, 1, 1, 'KOD-DOK'), (20, 2, 2, 'opis');
insert into Dok (DokId, Data, Zmiana, KolejnyWDniu, Param3, Zaplacono, Kwota5)
  values (21, '2024-03-05', '2024-03-05', 2, 7200, 50, 50);
insert into Dok (DokId, Data, Zmiana, KolejnyWDniu, Zaplacono, Kwota4, Kwota5)
  values (22, '2024-03-05', '2024-03-05', 3, 0.3, 0.1, 0.2);
insert into Dok (DokId, Data, Zmiana, KolejnyWDniu, Zaplacono) values (23, '2024-03-05', '2024-03-05', 4, 30);
insert into DokWaluta (DokId, Waluta, Kwota, DokKwota) values (23, 'EUR', 2, 10);
insert into Dok (DokId, Data, Zmiana, KolejnyWDniu) values (24, '2024-03-05', '2024-03-05', 5);
insert into DokKasa (DokId, KasaId) values (24, 2);
insert into Dok (DokId, TypDok, Aktywny, Opcja1, Data, Zmiana) values
  (25, 21, 1, 1, '2024-03-05', '2024-03-05'), (26, 21, 0, 0, '2024-03-05', '2024-03-05'),
  (27, 22, 1, 0, '2024-03-05', '2024-03-05'), (28, 21, 1, 0, '2024-03-05', '2024-03-06');
insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, CenaNetto) values
  (21, 1, 1, 3, 1, 50), (22, 1, 1, 1, 1, 1), (23, 1, 1, 1, 1, 1), (24, 1, 1, 1, 1, 1),
  (25, 1, 1, 1, 1, 1), (26, 1, 1, 1, 1, 1), (27, 1, 1, 1, 1, 1), (28, 1, 1, 1, 1, 1);
)";

using F = TPaymentForm;

// Joins the lines as "receipt/item" pairs separated by spaces, for example "17/1 12/1". Document
// lines put the document id and line number in the same two fields.
std::string Ids(const std::deque<TPozycjaEksportu>& records) {
    std::string ids;
    for (const auto& r : records) {
        ids += (ids.empty() ? "" : " ") + std::to_string(r.ReceiptId) + "/" +
               std::to_string(r.ReceiptItemId);
    }
    return ids;
}

// Only gives the tests their own suite name over the database fixture.
class ExtractionTest : public ExportDbTest {};

TEST_F(ExtractionTest, ReceiptItemsOfThePeriod) {
    Open(std::string(kCatalogue) + kReceipts);
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    const auto& r = engine.Records();
    // Receipts come back ordered by DataCzas: 17 (23:59 on the 4th), then 12 (08:00), then 10
    // (09:04). Item 10/2 is missing because of its zero quantity.
    ASSERT_EQ(Ids(r), "17/1 12/1 10/1 10/3");

    EXPECT_EQ(r[0].CashRegisterID, 1);
    // Till 77 has no Kasa row, and the line gets -1 instead of a till number.
    EXPECT_EQ(r[1].CashRegisterID, -1);
    // CechyPar "brak" holds no fiscal entry. Receipt 10's "X;P:007;" gives "7" below.
    EXPECT_TRUE(r[1].FiscalId.empty());
    EXPECT_EQ(r[1].PaymentForms, (TPaymentSlots{F::Gotowka, F::Bon, F::Czek, F::Karta, F::Inna}));
    // Stawka 800 becomes 8 on receipt 10, but a Stawka of -100 comes through unchanged.
    EXPECT_EQ(r[1].VatRate, -100);
    EXPECT_EQ(r[1].ProductType, "Usługa");
    EXPECT_EQ(r[1].NazwaJedn, "kg");
    // Brutto 1 is 100 hundredths.
    EXPECT_EQ(r[1].TotalBrutto, 100);

    const TPozycjaEksportu& item = r[2];
    EXPECT_EQ(item.FiscalId.str(), "7");
    EXPECT_EQ(item.TotalBrutto, 1234);
    // The unit price is WartoscBrutto divided by quantity: 10 / 3 = 3.333, which rounds to 333
    // hundredths.
    EXPECT_EQ(item.PriceBrutto, 333);
    EXPECT_EQ(item.TotalBruttoItem, 1000);
    EXPECT_EQ(item.VatRate, 8);
    EXPECT_EQ(item.Quantity, 3);
    EXPECT_EQ(item.TowId, 1);
    EXPECT_EQ(item.PaymentForms, (TPaymentSlots{F::Gotowka, F::Karta}));
    EXPECT_EQ(item.Kod, "");
    EXPECT_EQ(item.KodGlowny, "5900000000011");
    EXPECT_EQ(item.NazwaTowaru, "Mleko 2%");
    EXPECT_EQ(item.NazwaAsort, "Nabiał");
    EXPECT_EQ(item.ProductType, "Towar");
    EXPECT_EQ(TEksporter::FormatOperationDate(item.OperationDate), "2024-03-05 09:04:07");

    // For a negative quantity, the unit price comes out positive (-5 / -1 = 5.00) and the line
    // total keeps its sign.
    EXPECT_EQ(r[3].Quantity, -1);
    EXPECT_EQ(r[3].PriceBrutto, 500);
    EXPECT_EQ(r[3].TotalBruttoItem, -500);
    EXPECT_EQ(r[3].VatRate, 0);
    EXPECT_EQ(r[3].Kod, "KOD-SKAN");
    EXPECT_EQ(r[3].ProductType, "Prasa");

    // Receipt 11 has three lines, and the refusal is logged once per line.
    EXPECT_EQ(log_.Count(SEVERE,
                         "Numer kasy: 100 za duży, dopuszczalna wartość to 99. Pomijam paragon "
                         "o id 11."),
              3);
    EXPECT_EQ(log_.Count(WARNING,
                         "Paragon o parId: 10 zawiera pozcję z zerową ilością. Pozycja zostanie "
                         "pominięta."),
              1);
    EXPECT_TRUE(log_.Has(FINEST, "Dodano pozycję paragonu o parId: 10, kolejnosc: 3 TowId: 2"));
    EXPECT_TRUE(log_.Has(FINE, "Rozpoczynam wyciąganie danych o paragonach"));
    EXPECT_TRUE(log_.Has(FINE, "Zakończono wyciąganie danych"));
}

// Without a PozPar.Kod column, the query takes the product's code for Kod.
TEST_F(ExtractionTest, WithoutAnItemCodeColumnTheProductCodeIsTaken) {
    Open(std::string(kCatalogue) +
             "insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values (1, 1, "
             "'2024-03-05 10:00:00', '2024-03-05');"
             "insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values (1, 1, 2, "
             "1, 1);",
         "drop table PozPar; create table PozPar (ParId INTEGER NOT NULL, Kolejnosc INTEGER NOT "
         "NULL DEFAULT 0, TowId INTEGER NOT NULL DEFAULT 0, Stawka INTEGER DEFAULT 0, Ilosc REAL "
         "DEFAULT 0, WartoscBrutto REAL DEFAULT 0, PRIMARY KEY (ParId, Kolejnosc));");
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    // The exact fragment, including the CRLF, is what the generated query is expected to contain.
    EXPECT_NE(engine.BuildReceiptQuery().find(", T.Kod as Kod \r\n"), std::string::npos);
    ASSERT_TRUE(engine.ExtractData());
    ASSERT_EQ(engine.Records().size(), 1u);
    // The line's product is 2, so its code fills Kod.
    EXPECT_EQ(engine.Records()[0].Kod, "977000000002");
}

// Document lines come after the receipt lines and are ordered by document. Their ids go into the
// receipt fields.
TEST_F(ExtractionTest, DocumentItemsFollowTheReceipts) {
    Open(std::string(kCatalogue) + kDocuments);
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    const auto& r = engine.Records();
    ASSERT_EQ(Ids(r), "30/1 20/1 20/2 21/1 22/1 23/1");

    const TPozycjaEksportu& item = r[1];
    EXPECT_EQ(item.CashRegisterID, 1);
    // The time of day is Param3 in seconds added to Data: 3600 gives 01:00:00, and 7200 gives
    // 02:00:00 for document 21.
    EXPECT_EQ(TEksporter::FormatOperationDate(item.OperationDate), "2024-03-05 01:00:00");
    EXPECT_EQ(item.FiscalId.str(), "55");
    // Netto 100 plus Podatek 23 gives 123.00, that is 12300 hundredths.
    EXPECT_EQ(item.TotalBrutto, 12300);
    EXPECT_EQ(item.TowId, 1);
    EXPECT_EQ(item.Quantity, 2);
    // Net price 10 at Stawka 2300 (23 %) gives a gross unit price of 12.30. Two units make 2460.
    EXPECT_EQ(item.TotalBruttoItem, 2460);
    EXPECT_EQ(item.PriceBrutto, 1230);
    EXPECT_EQ(item.VatRate, 23);
    EXPECT_EQ(item.Kod, "KOD-DOK");
    // Zaplacono 100 less 60 on card (Kwota5) leaves a whole 40 for cash.
    EXPECT_EQ(item.PaymentForms, (TPaymentSlots{F::Gotowka, F::Karta}));

    EXPECT_EQ(r[2].Kod, "");
    EXPECT_EQ(r[2].KodGlowny, "977000000002");
    EXPECT_EQ(r[2].VatRate, 8);
    // 5.00 net at Stawka 800 gives 5.40 gross.
    EXPECT_EQ(r[2].PriceBrutto, 540);
    EXPECT_EQ(r[2].TotalBruttoItem, 540);

    // Document 21 has no DokKasa row.
    EXPECT_EQ(r[3].CashRegisterID, -1);
    EXPECT_EQ(TEksporter::FormatOperationDate(r[3].OperationDate), "2024-03-05 02:00:00");
    // All 50 paid is on card, so no cash slot appears.
    EXPECT_EQ(r[3].PaymentForms, (TPaymentSlots{F::Karta}));
    EXPECT_EQ(r[3].ProductType, "Usługa");
    // 0.3 - (0.1 + 0.2) leaves a floating-point remainder, no cash.
    EXPECT_EQ(r[4].PaymentForms, (TPaymentSlots{F::Czek, F::Karta}));
    // Document 23 has 10 of its 30 paid in a currency (DokWaluta.DokKwota), and the remaining 20
    // counts as cash.
    EXPECT_EQ(r[5].PaymentForms, (TPaymentSlots{F::Gotowka, F::Waluty}));

    // Document 24 sits on till 2, and the refusal names the document id.
    EXPECT_TRUE(log_.Has(SEVERE,
                         "Numer kasy: 100 za duży, dopuszczalna wartość to 99. Pomijam paragon "
                         "o id 24."));
    EXPECT_TRUE(log_.Has(FINEST, "Dodano pozycję paragonu o dokId: 20, kolejnosc: 2 TowId: 2"));
}

// 250 lines on one receipt. Progress is logged, and the stop query is asked, after each full
// hundred lines.
TEST_F(ExtractionTest, ProgressAndStopRequestsEveryHundredLines) {
    Open(std::string(kCatalogue) + R"(
insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values (1, 1, '2024-03-05 10:00:00', '2024-03-05');
with recursive n(i) as (select 1 union all select i + 1 from n where i < 250)
  insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) select 1, i, 1, 1, 1 from n;
)");
    int asked = 0;
    // Returns true only on its 99th call, so the first run never stops.
    auto& engine = Engine([&asked] { return ++asked == 99; });
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(engine.Records().size(), 250u);
    EXPECT_EQ(log_.Count(INFO, "Wyciągnięto 100 pozycji."), 1);
    EXPECT_EQ(log_.Count(INFO, "Wyciągnięto 200 pozycji."), 1);

    asked = 0;
    auto& stopping = Engine([&asked] { return ++asked == 2; });
    stopping.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    EXPECT_FALSE(stopping.ExtractData());
    // The 200 lines already handed on stay recorded, and ExtractData reports false.
    EXPECT_EQ(stopping.Records().size(), 200u);
}

// 150 receipt lines plus 150 document lines. Each table counts from zero, so "100" is logged twice
// and "200" never.
TEST_F(ExtractionTest, DocumentLinesCountOnTheirOwn) {
    Open(std::string(kCatalogue) + R"(
insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values (1, 1, '2024-03-05 10:00:00', '2024-03-05');
insert into Dok (DokId, Data, Zmiana) values (1, '2024-03-05', '2024-03-05');
with recursive n(i) as (select 1 union all select i + 1 from n where i < 150)
  insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) select 1, i, 1, 1, 1 from n;
with recursive n(i) as (select 1 union all select i + 1 from n where i < 150)
  insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, CenaNetto) select 1, i, i, 1, 1, 1 from n;
)");
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    EXPECT_EQ(engine.Records().size(), 300u);
    EXPECT_EQ(log_.Count(INFO, "Wyciągnięto 100 pozycji."), 2);
    EXPECT_EQ(log_.Count(INFO, "Wyciągnięto 200 pozycji."), 0);
}

// Cash is reported only when the amount paid, less cheque (Kwota4), card (Kwota5) and voucher
// (Kwota6), leaves at least one whole hundredth, positive or negative.
TEST_F(ExtractionTest, CashOnlyWhenAWholeHundredthRemains) {
    struct Case {
        const char* paid;
        const char* cheque;
        const char* card;
        const char* voucher;
        bool cash;
    };
    // Each remainder and its expected cash flag: 0.3 - 0.1 - 0.2 (only a binary remainder) gives
    // no cash. 40 gives cash. 0.01 gives cash. 19.99 - 12.34 - 7.65 = 0 gives no cash. 0.004 gives
    // no cash. -0.01 gives cash. 1e-14 gives no cash.
    const Case cases[] = {
        {"0.3", "0.1", "0.2", "0", false}, {"100", "0", "60", "0", true},
        {"10.01", "0", "10", "0", true},   {"19.99", "0", "12.34", "7.65", false},
        {"0.004", "0", "0", "0", false},   {"-0.01", "0", "0", "0", true},
        {"1e-14", "0", "0", "0", false},
    };
    std::string seed = kCatalogue;
    // DokId and KolejnyWDniu both follow id, so lines come back in case order. The index check
    // below relies on that order.
    int id = 100;
    for (const Case& c : cases) {
        seed +=
            "insert into Dok (DokId, Data, Zmiana, KolejnyWDniu, Zaplacono, Kwota4, Kwota5, "
            "Kwota6) values (" +
            std::to_string(id) + ", '2024-03-05', '2024-03-05', " + std::to_string(id) + ", " +
            c.paid + ", " + c.cheque + ", " + c.card + ", " + c.voucher + ");" +
            "insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, CenaNetto) values (" +
            std::to_string(id) + ", 1, 1, 1, 1, 1);";
        ++id;
    }
    // Random card and voucher splits of two-decimal totals.
    std::srand(13);
    constexpr int kSplits = 200;
    for (int k = 0; k < kSplits; ++k, ++id) {
        // Total is between 0.01 and 1000.00. The card part takes any share of it, and the voucher
        // takes the rest, so every split pays the total exactly.
        const int total = 1 + std::rand() % 100000;
        const int card = std::rand() % (total + 1);
        // Formats hundredths as a decimal with two digits after the point, for example 1205
        // becomes "12.05" and 7 becomes "0.07".
        const auto money = [](int hundredths) {
            return std::to_string(hundredths / 100) + "." + (hundredths % 100 < 10 ? "0" : "") +
                   std::to_string(hundredths % 100);
        };
        seed +=
            "insert into Dok (DokId, Data, Zmiana, KolejnyWDniu, Zaplacono, Kwota5, Kwota6) "
            "values (" +
            std::to_string(id) + ", '2024-03-05', '2024-03-05', " + std::to_string(id) + ", " +
            money(total) + ", " + money(card) + ", " + money(total - card) + ");" +
            "insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, CenaNetto) values (" +
            std::to_string(id) + ", 1, 1, 1, 1, 1);";
    }
    Open(seed);
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    const auto& r = engine.Records();
    // Every split has a zero remainder, so past the fixed cases no line may carry cash in its
    // first slot.
    ASSERT_EQ(r.size(), std::size(cases) + kSplits);
    for (std::size_t i = 0; i < r.size(); ++i) {
        const bool cash = i < std::size(cases) && cases[i].cash;
        EXPECT_EQ(r[i].PaymentForms[0] == F::Gotowka, cash) << "document " << r[i].ReceiptId;
    }
}

// Amounts are read as the decimals they are and rounded once: exact halves go away from
// zero where binary doubles put them below the half (1.005 × 100 = 100.49999...).
TEST_F(ExtractionTest, AmountsAreExactToTheGrosz) {
    // Brutto is the receipt total. The unit price is WartoscBrutto divided by Ilosc, and each
    // value is rounded to hundredths once.
    struct ReceiptCase {
        const char *brutto, *ilosc, *wartoscBrutto;
        std::int64_t totalBrutto, priceBrutto, totalBruttoItem;
    };
    // 2.675 gives 268. 5.35 / 2 = 2.675 also gives 268. 0.0625 / 0.5 = 0.125 gives 13, while
    // 0.0625 as a line total gives 6. 1 / 0.333 = 3.003 gives 300.
    const ReceiptCase receipts[] = {
        {"1.005", "1", "1.005", 101, 101, 101},
        {"8.325", "2", "8.325", 833, 416, 833},  // 4.1625 a unit
        {"12.34", "3", "10", 1234, 333, 1000},
        {"-1.005", "1", "-1.005", -101, -101, -101},
        {"-5", "-1", "-5", -500, 500, -500},
        {"2.675", "2", "5.35", 268, 268, 535},
        {"0.125", "0.5", "0.0625", 13, 13, 6},
        {"1", "0.333", "1", 100, 300, 100},
    };
    struct DocumentCase {
        const char *netto, *podatek, *ilosc, *przelicznik, *cenaNetto, *rabat;
        int stawka;
        std::int64_t totalBrutto, priceBrutto, totalBruttoItem;
        double quantity;
    };
    // The document total comes from Netto + Podatek. The quantity is Ilosc times Przelicznik, so 3
    // × 2 gives 6 in the second case.
    const DocumentCase documents[] = {
        // 5 × 136.91 less 10 % is exactly 616.095.
        {"616.095", "0", "5", "1", "136.91", "10", 0, 61610, 12322, 61610, 5},
        // Net 3 × 2.01 less 50 % = 3.015 → 3.02, tax 0.6946 → 0.69; a unit 0.5025 → 0.50 net,
        // 0.615 → 0.62 gross.
        {"3.015", "0.69", "3", "2", "2.01", "50", 2300, 371, 62, 371, 6},
        {"100", "23", "2", "1", "10", "0", 2300, 12300, 1230, 2460, 2},
    };
    std::string seed = kCatalogue;
    int id = 1;
    // The seconds digit is n, which keeps the receipts in case order by time. This works only
    // while there are at most nine receipt cases.
    for (const ReceiptCase& c : receipts) {
        const std::string n = std::to_string(id++);
        seed += "insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Brutto) values (" + n +
                ", 1, '2024-03-05 10:00:0" + n + "', '2024-03-05', " + c.brutto +
                "); insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values (" +
                n + ", 1, 1, " + c.ilosc + ", " + c.wartoscBrutto + ");";
    }
    for (const DocumentCase& c : documents) {
        const std::string n = std::to_string(id++);
        seed += "insert into Dok (DokId, Data, Zmiana, KolejnyWDniu, Netto, Podatek) values (" + n +
                ", '2024-03-05', '2024-03-05', " + n + ", " + c.netto + ", " + c.podatek +
                "); insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, Przelicznik, "
                "CenaNetto, Rabat, Stawka) values (" +
                n + ", 1, 1, 1, " + c.ilosc + ", " + c.przelicznik + ", " + c.cenaNetto + ", " +
                c.rabat + ", " + std::to_string(c.stawka) + ");";
    }
    // The money columns as the back office declares them (REAL), and as exact decimals.
    const std::pair<const char*, std::string> schemas[] = {
        {"REAL", ""},
        {"DECIMAL",
         "drop table PozPar; create table PozPar (ParId INTEGER NOT NULL, Kolejnosc INTEGER NOT "
         "NULL DEFAULT 0, TowId INTEGER NOT NULL DEFAULT 0, Stawka INTEGER DEFAULT 0, Ilosc "
         "DECIMAL(12,3) DEFAULT 0, WartoscBrutto DECIMAL(12,4) DEFAULT 0, Kod TEXT DEFAULT '', "
         "PRIMARY KEY (ParId, Kolejnosc)); alter table Paragon rename column Brutto to Stare; "
         "alter table Paragon add column Brutto DECIMAL(12,4) DEFAULT 0;"},
    };
    // The same seed runs twice: once on the REAL columns and once after the schema change swaps
    // them for DECIMAL ones. Open applies the change before the seed rows go in.
    for (const auto& [kind, schema] : schemas) {
        SCOPED_TRACE(kind);
        // Open detaches and drops the previous database before creating the next one.
        Open(seed, schema);
        auto& engine = Engine();
        engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
        ASSERT_TRUE(engine.ExtractData());
        const auto& r = engine.Records();
        ASSERT_EQ(r.size(), std::size(receipts) + std::size(documents));
        for (std::size_t i = 0; i < std::size(receipts); ++i) {
            const ReceiptCase& c = receipts[i];
            SCOPED_TRACE(std::string("receipt ") + c.brutto + " / " + c.wartoscBrutto);
            EXPECT_EQ(r[i].TotalBrutto, c.totalBrutto);
            EXPECT_EQ(r[i].PriceBrutto, c.priceBrutto);
            EXPECT_EQ(r[i].TotalBruttoItem, c.totalBruttoItem);
        }
        for (std::size_t i = 0; i < std::size(documents); ++i) {
            const DocumentCase& c = documents[i];
            const TPozycjaEksportu& line = r[std::size(receipts) + i];
            SCOPED_TRACE(std::string("document ") + c.netto);
            EXPECT_EQ(line.TotalBrutto, c.totalBrutto);
            EXPECT_EQ(line.PriceBrutto, c.priceBrutto);
            EXPECT_EQ(line.TotalBruttoItem, c.totalBruttoItem);
            EXPECT_EQ(line.Quantity, c.quantity);
        }
    }
}

// Amounts of 16 and 17 significant digits, which SQLite's text of a double rounds to 15
// (609.6949999999999 to 609.695), reach the lines with every digit: the amount of the double
// as stored, rounded once.
TEST_F(ExtractionTest, FloatingAmountsKeepEveryDigit) {
    // Each value is written as a double literal, and the expected hundredths come from rounding
    // the stored double, not its 15-digit text.
    struct Case {
        double brutto, ilosc, wartoscBrutto;
        std::int64_t totalBrutto, priceBrutto, totalBruttoItem;
    };
    // 609.6949999999999 gives 60969, not 60970. 12.344999999999999 / 2 = 6.1724999... gives 617.
    // -0.004999... gives 0 hundredths, and 7.004999... gives 700.
    const Case cases[] = {
        {609.6949999999999, 1, 609.6949999999999, 60969, 60969, 60969},
        {86.52499999999999, 1, -86.52499999999999, 8652, -8652, -8652},
        {12.344999999999999, 2, 12.344999999999999, 1234, 617, 1234},
        {0.1 + 0.2, 1.0000000000000002, 1234.5600000000002, 30, 123456, 123456},
        {1e15 + 0.3, 3, 0.30000000000000004, 100000000000000020, 10, 30},
        {-0.004999999999999999, 1, 7.004999999999999, 0, 700, 700},
    };
    std::string seed = kCatalogue;
    int id = 1;
    for (const Case& c : cases) {
        const std::string n = std::to_string(id++);
        seed += "insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Brutto) values (" + n +
                ", 1, '2024-03-05 10:00:0" + n + "', '2024-03-05', " + ExactRealLiteral(c.brutto) +
                "); insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values (" +
                n + ", 1, 1, " + ExactRealLiteral(c.ilosc) + ", " +
                ExactRealLiteral(c.wartoscBrutto) + ");";
    }
    Open(seed);
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    const auto& r = engine.Records();
    ASSERT_EQ(r.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("receipt " + std::to_string(i + 1));
        EXPECT_EQ(r[i].TotalBrutto, c.totalBrutto);
        EXPECT_EQ(r[i].PriceBrutto, c.priceBrutto);
        EXPECT_EQ(r[i].TotalBruttoItem, c.totalBruttoItem);
        // Quantities are compared exactly, so 1.0000000000000002 must survive the read unchanged.
        EXPECT_EQ(r[i].Quantity, c.ilosc);
    }
}

// The till number 4294967297 is 2^32 + 1. Cut to 32 bits it would read as 1 and pass the 99 limit,
// so its refusal shows that the full value was read.
TEST_F(ExtractionTest, WholeNumbersAreReadOn64Bits) {
    Open(std::string(kCatalogue) + R"(
insert into Kasa (KasaId, Numer, Nazwa) values (3, 4294967297, 'Kasa 2^32 + 1');
insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values
  (40, 3, '2024-03-05 10:00:00', '2024-03-05'),
  (5000000000, 1, '2024-03-05 11:00:00', '2024-03-05');
insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values
  (40, 1, 1, 1, 1), (5000000000, 1, 1, 1, 30000000);
)");
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    ASSERT_EQ(engine.Records().size(), 1u);
    // The receipt id 5000000000 does not fit in 32 bits.
    EXPECT_EQ(engine.Records()[0].ReceiptId, 5000000000);
    // WartoscBrutto 30000000 is 3000000000 hundredths, past the 32-bit signed range.
    EXPECT_EQ(engine.Records()[0].TotalBruttoItem, 3000000000);
    EXPECT_TRUE(log_.Has(SEVERE,
                         "Numer kasy: 4294967297 za duży, dopuszczalna wartość to 99. Pomijam "
                         "paragon o id 40."));

    // An amount no whole number of hundredths can hold is refused, not cut.
    db_->Exec("update PozPar set WartoscBrutto = 1e300 where ParId = 5000000000");
    // The fresh pass reads the updated row from the same connected database.
    auto& refusing = Engine();
    refusing.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    EXPECT_FALSE(refusing.ExtractData());
    // The failure is logged once, under the Paragon table's error message.
    EXPECT_EQ(log_.CountStartingWith("Błąd podczas wyciągania danych z tabeli Paragon: "), 1);
}

TEST_F(ExtractionTest, FailingQueryIsLoggedAndGivesFalse) {
    // No seed rows. Dropping JM alone makes the receipt query fail, which gives false and one
    // logged error.
    Open({}, "drop table JM;");
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    EXPECT_FALSE(engine.ExtractData());
    EXPECT_EQ(log_.CountStartingWith("Błąd podczas wyciągania danych z tabeli Paragon: "), 1);
}

}  // namespace
