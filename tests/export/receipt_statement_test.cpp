// The receipt lines measured against the receipt statement itself (BuildReceiptQuery): its
// rows, read one by one and formed into lines as the statement's columns say, must give the
// export's data file byte for byte, on generated back offices changed for each case.

#include <cmath>
#include <set>

#include "export/export_fixture.h"
#include "platform/konwersja.h"
#include "platform/scaled_number.h"

namespace {

struct TStatementExport {
    std::string data;                    // the data file
    std::vector<std::string> lines;      // the item and skip lines of the log, in order
    std::vector<std::int64_t> receipts;  // the receipt of each data line
};

// The data file and log lines the receipt statement gives for the engine's range.
TStatementExport FromStatement(TTestEksporter& engine, TTarvaBazaDanych& baza) {
    TStatementExport result;
    const auto convert = [](const std::string& line) {
        return TTarvaKonwersja::KonwertujPLString(line, TTarvaKonwersja::kKodowanieWewnetrzne,
                                                  TTarvaKonwersja::kKodowanieUtf8);
    };
    result.data = convert(kDataFileHeader) + "\r\n";
    TKMQuery query;
    baza.PowiazQuery(query);
    query.GetSQL() = engine.BuildReceiptQuery();
    query.Open();
    const auto field = [&query](const char* name) { return query.FieldByName(name); };
    for (; !query.Eof(); query.Next()) {
        TPozycjaEksportu r;
        const std::string parId = std::to_string(field("ParId")->GetAsLargeInt());
        if (!field("NumerKasy")->GetIsNull()) {
            r.CashRegisterID = field("NumerKasy")->GetAsLargeInt();
        }
        if (r.CashRegisterID > 99) {
            result.lines.push_back("Numer kasy: " + std::to_string(r.CashRegisterID) +
                                   " za duży, dopuszczalna wartość to 99. Pomijam paragon o id " +
                                   parId + ".");
            continue;
        }
        if (std::fabs(field("Ilosc")->GetAsExtended()) < 0.0001) {
            result.lines.push_back("Paragon o parId: " + parId +
                                   " zawiera pozcję z zerową ilością. Pozycja zostanie pominięta.");
            continue;
        }
        r.OperationDate = field("DataCzas")->GetAsDateTime();
        r.ReceiptId = field("ParId")->GetAsLargeInt();
        const auto fiscal = FiscalNumberOf(field("CechyPar")->GetAsText());
        r.FiscalId = fiscal ? TFiscalId(*fiscal) : TFiscalId();
        r.TotalBrutto = Hundredths(field("Brutto")->GetAsScaled());
        r.ReceiptItemId = field("Kolejnosc")->GetAsLargeInt();
        r.TowId = field("TowId")->GetAsLargeInt();
        r.Quantity = field("Ilosc")->GetAsExtended();
        const TScaledNumber value = field("WartoscBrutto")->GetAsScaled();
        r.TotalBruttoItem = Hundredths(value);
        r.PriceBrutto =
            RoundedQuotient({value, 100}, {field("Ilosc")->GetAsScaled()}, 0).UnitsAt(0);
        const std::int64_t rate = field("Stawka")->GetAsLargeInt();
        r.VatRate = rate > 0 ? static_cast<double>(rate) / 100.0 : static_cast<double>(rate);
        const std::string texts[] = {field("Kod")->GetAsString(), field("KodGlowny")->GetAsString(),
                                     field("NazwaTowaru")->GetAsString(),
                                     field("NazwaAsort")->GetAsString(),
                                     field("NazwaJedn")->GetAsString()};
        r.Kod = TSharedText(&texts[0]);
        r.KodGlowny = TSharedText(&texts[1]);
        r.NazwaTowaru = TSharedText(&texts[2]);
        r.NazwaAsort = TSharedText(&texts[3]);
        r.NazwaJedn = TSharedText(&texts[4]);
        r.ProductType = TSharedText(&TEksporter::ProductTypeName(
            field("TypTowaru")->GetAsLargeInt(), field("SledzPartiiTow")->GetAsLargeInt()));
        const std::pair<const char*, TPaymentForm> forms[] = {
            {"Gotowka", TPaymentForm::Gotowka}, {"Bony", TPaymentForm::Bon},
            {"Czek", TPaymentForm::Czek},       {"Karta", TPaymentForm::Karta},
            {"InneFPlat", TPaymentForm::Inna},  {"Waluty", TPaymentForm::Waluty},
            {"Przelew", TPaymentForm::Przelew}, {"DodFPlat", TPaymentForm::Dodatkowa}};
        for (const auto& [column, form] : forms) {
            TEksporter::AddPaymentForm(field(column)->GetAsExtended(), form, r.PaymentForms);
        }
        std::string line;
        AppendDataLine(line, r);
        result.data += convert(line) + "\r\n";
        result.lines.push_back("Dodano pozycję paragonu o parId: " + parId +
                               ", kolejnosc: " + std::to_string(r.ReceiptItemId) +
                               " TowId: " + std::to_string(r.TowId));
        result.receipts.push_back(r.ReceiptId);
    }
    return result;
}

// The log lines FromStatement gives, as the engine logged them.
std::vector<std::string> ItemLines(const TRecordingLog& log) {
    std::vector<std::string> lines;
    for (const auto& [level, text] : log.lines) {
        if (text.rfind("Numer kasy: ", 0) == 0 || text.rfind("Paragon o parId: ", 0) == 0 ||
            text.rfind("Dodano pozycję paragonu o parId: ", 0) == 0) {
            lines.push_back(text);
        }
    }
    return lines;
}

// Whether the items of some receipt are split by another receipt's.
bool Interleaved(const std::vector<std::int64_t>& receipts) {
    std::set<std::int64_t> finished;
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        if (finished.count(receipts[i]) != 0) {
            return true;
        }
        if (i + 1 < receipts.size() && receipts[i + 1] != receipts[i]) {
            finished.insert(receipts[i]);
        }
    }
    return false;
}

int Count(const std::vector<std::string>& lines, const std::string& start) {
    int count = 0;
    for (const std::string& line : lines) {
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Groups of four receipts in a row take the first one's sale time.
const char kSameTimes[] =
    "update Paragon set DataCzas = (select P2.DataCzas from Paragon P2 where P2.ParId = "
    "Paragon.ParId - (Paragon.ParId - 1) % 4);";
// Receipts without a register, a sale time, fiscal text or total; items without a code;
// goods without a group or with an unknown unit; items of goods that no longer exist.
const char kNulls[] =
    "update Paragon set KasaId = null where ParId % 7 = 0;"
    "update Paragon set KasaId = 999 where ParId % 7 = 1;"
    "update Paragon set DataCzas = null where ParId % 11 = 0;"
    "update Paragon set CechyPar = null, Brutto = null where ParId % 13 = 0;"
    "update Paragon set Gotowka = null, Karta = null where ParId % 17 = 0;"
    "update PozPar set Kod = null where Kolejnosc = 2;"
    "update Towar set AsId = null where TowId % 5 = 0;"
    "update Towar set JMId = 999 where TowId % 6 = 0;"
    "delete from Towar where TowId % 50 = 0;";
// Registers numbered 100 and above, and a register row without its number.
const char kLargeRegisters[] =
    "update Kasa set Numer = 100 where KasaId = 102;"
    "update Kasa set Numer = 4294967297 where KasaId = 103;";
const char kZeroQuantities[] =
    "update PozPar set Ilosc = 0 where (ParId + Kolejnosc) % 9 = 0;"
    "update PozPar set Ilosc = 0.00005 where (ParId + Kolejnosc) % 9 = 1;"
    "update PozPar set Ilosc = -0.0002, WartoscBrutto = -0.01 where (ParId + Kolejnosc) % 9 = 2;";
const char kNoItemCode[] = "alter table PozPar drop column Kod;";
// Product ids far apart, beyond 32 bits.
const char kSparseGoods[] =
    "update Towar set TowId = TowId * 4294967311;"
    "update PozPar set TowId = TowId * 4294967311 where TowId % 10 <> 0;";

struct TCase {
    const char* name;
    int days;  // days generated, from 2024-01-01
    int receiptsPerDay;
    int periodFrom;  // first day of the period (1 = 1 January)
    int periodDays;
    std::string change;
    bool interleaved;     // the statement's order splits some receipts' items
    bool skipsRegisters;  // some items are skipped for their register
    bool skipsZeros;      // some items are skipped for their quantity
};

class ReceiptStatementTest : public ExportDbTest {};

TEST_F(ReceiptStatementTest, FileIsWhatTheReceiptStatementGives) {
    const std::string all = std::string(kSameTimes) + kNulls + kLargeRegisters + kZeroQuantities;
    const TCase cases[] = {
        {"a day", 3, 200, 2, 1, "", false, false, false},
        {"a day, receipts with the same time", 3, 200, 2, 1, kSameTimes, true, false, false},
        {"a day with nulls (receipts without a time tie)", 3, 200, 2, 1, kNulls, true, false,
         false},
        {"a day with registers above 99", 3, 200, 2, 1, kLargeRegisters, false, true, false},
        {"a day with zero quantities", 3, 200, 2, 1, kZeroQuantities, false, false, true},
        {"a day without PozPar.Kod", 3, 200, 2, 1, std::string(kSameTimes) + kNoItemCode, true,
         false, false},
        {"a day, product ids far apart", 3, 200, 2, 1, kSparseGoods, false, false, false},
        {"a week, all of it", 10, 60, 2, 7, all, true, true, true},
        {"a week, all of it, without PozPar.Kod", 10, 60, 2, 7, all + kNoItemCode, true, true,
         true},
        {"a month, all of it", 33, 20, 1, 31, all, true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TGeneratorOptions options;
        options.days = c.days;
        options.receiptsPerDay = c.receiptsPerDay;
        options.documentsPerDay = 0;
        options.goods = 300;
        options.registers = 4;
        OpenGenerated(options, c.change);
        log_.lines.clear();
        const TDateTime from = Day(2024, 1, 1) + (c.periodFrom - 1);
        const TDateTime to = from + c.periodDays;

        auto& reference = Engine();
        reference.SetRange(from, to);
        const TStatementExport expected = FromStatement(reference, *baza_);
        EXPECT_EQ(Interleaved(expected.receipts), c.interleaved);
        EXPECT_EQ(Count(expected.lines, "Numer kasy: ") > 0, c.skipsRegisters);
        EXPECT_EQ(Count(expected.lines, "Paragon o parId: ") > 0, c.skipsZeros);
        ASSERT_GT(expected.receipts.size(), 100u);

        auto& engine = Engine();
        engine.SetPeriod(from, to - 1);
        ASSERT_TRUE(engine.Run());
        const std::vector<std::string> files = ExportFiles();
        ASSERT_EQ(files.size(), 2u);
        ASSERT_TRUE(files[0].ends_with(".csv_tmp")) << files[0];
        const std::string data = ReadFile(exportDir_ + "/" + files[0]);
        EXPECT_TRUE(data == expected.data)
            << "the export's data file differs from the statement's: " << data.size()
            << " bytes against " << expected.data.size();
        EXPECT_EQ(ItemLines(log_), expected.lines);
        std::filesystem::remove_all(exportDir_);
        std::filesystem::create_directories(exportDir_);
    }
}

// Receipts of one sale time hold their items' order by position, then receipt; whatever
// receipts, items or goods are missing in between.
TEST_F(ReceiptStatementTest, ItemsOfReceiptsWithTheSameTimeInterleave) {
    Open(R"(
insert into Kasa (KasaId, Numer) values (1, 1);
insert into Towar (TowId, Nazwa) values (1, 'A'), (2, 'B');
insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values
  (7, 1, '2024-03-05 10:00:00', '2024-03-05'), (3, 1, '2024-03-05 10:00:00', '2024-03-05'),
  (5, 1, '2024-03-05 10:00:00', '2024-03-05'), (9, 1, '2024-03-05 09:00:00', '2024-03-05'),
  (4, 1, '2024-03-05 11:00:00', '2024-03-05'), (6, 1, null, '2024-03-05'),
  (8, 1, null, '2024-03-05');
insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values
  (7, 1, 1, 1, 1), (7, 2, 1, 1, 1), (7, 3, 1, 1, 1),
  (3, 1, 1, 1, 1), (3, 3, 1, 1, 1),
  (5, 1, 2, 1, 1), (5, 2, 3, 1, 1), (5, 3, 1, 1, 1),
  (9, 2, 1, 1, 1), (9, 1, 1, 1, 1), (4, 1, 1, 1, 1),
  (8, 1, 1, 1, 1), (6, 2, 1, 1, 1), (6, 1, 1, 1, 1), (8, 2, 1, 1, 1);
)");
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    std::string order;
    for (const auto& r : engine.Records()) {
        order += (order.empty() ? "" : " ") + std::to_string(r.ReceiptId) + "/" +
                 std::to_string(r.ReceiptItemId);
    }
    EXPECT_EQ(order, "6/1 8/1 6/2 8/2 9/1 9/2 3/1 5/1 7/1 7/2 3/3 5/3 7/3 4/1");
    const TStatementExport expected = FromStatement(engine, *baza_);
    EXPECT_EQ(expected.receipts.size(), engine.Records().size());
    EXPECT_EQ(ItemLines(log_), expected.lines);
}

// The receipts' statement without one of the period's receipts, as if it had gone between
// the two reads.
class TReceiptGoneReader : public TPeriodReader {
public:
    using TPeriodReader::TPeriodReader;
    std::string BuildReceiptHeaderQuery() override {
        std::string sql = TPeriodReader::BuildReceiptHeaderQuery();
        return sql.insert(sql.find(" order by"), " and P.ParId <> 2\r\n");
    }
};

// An item whose receipt the receipts' statement does not give fails the period, rather than
// taking another receipt's values or leaving the item out.
TEST_F(ReceiptStatementTest, ItemWithoutItsReceiptFailsThePeriod) {
    Open(R"(
insert into Kasa (KasaId, Numer) values (1, 1);
insert into Towar (TowId, Nazwa) values (1, 'A');
insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values
  (1, 1, '2024-03-05 10:00:00', '2024-03-05'), (2, 1, '2024-03-05 10:00:00', '2024-03-05'),
  (3, 1, '2024-03-05 11:00:00', '2024-03-05');
insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values
  (1, 1, 1, 1, 1), (2, 1, 1, 1, 1), (3, 1, 1, 1, 1);
)");
    TTestEksporter engine(
        wykazy_.get(), &config_, &log_, 0, {}, false,
        std::make_unique<TReceiptGoneReader>(TExportStage(wykazy_.get(), &config_, &log_, {})));
    engine.SetPeriod(Day(2024, 3, 5), Day(2024, 3, 5));
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(engine.Records().size(), 1u);
    EXPECT_EQ(log_.CountStartingWith("Błąd podczas wyciągania danych z tabeli Paragon: [1201] "
                                     "Niezgodne dane paragonów"),
              1);
    EXPECT_TRUE(ExportFiles().empty());
}

}  // namespace
