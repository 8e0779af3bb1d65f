/*
 * Tests ApplyDialect's rewriting of TOP and ODBC date escapes into SQLite form, and checks that
 * the SqlServer dialect leaves text unchanged. Also tests ExactFloatFromText's reading of a
 * float's exact text. The export's receipt and document statements, written in TOP and
 * date-literal style, then run through the library against a generated shop. Each result is
 * compared with an independently written SQLite query that TBackOfficeDb runs directly.
 * ReadThroughLibrary returns the named fields as text in the order given, and ExpectSameRows sorts
 * both sides and compares cell by cell. The names list must therefore follow the column order of
 * the independent select.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "database/database.h"
#include "database/database_dialect.h"
#include "support/backoffice_db.h"

namespace {

struct RewriteCase {
    const char* sql;
    const char* sqlite;
};

TEST(DatabaseDialect, RewritesTopAndDateEscapesForSqlite) {
    // Each pair is a statement and its expected SQLite form.
    const RewriteCase cases[] = {
        {"select top 1 Numer from Kasa", "select Numer from Kasa limit 1"},
        {"select top 10 a from t order by a;\r\n", "select a from t order by a limit 10;\r\n"},
        {"select TOP (3) a from t", "select a from t limit 3"},
        {"select a, (select top 1 Numer from Kasa where KasaId = P.KasaId) as N from P",
         "select a, (select Numer from Kasa where KasaId = P.KasaId limit 1) as N from P"},
        {"select top 2 a, (select top 1 b from u where u.x in (1, 2)) as b from t",
         "select a, (select b from u where u.x in (1, 2) limit 1) as b from t limit 2"},
        {"select 'select top 1 x' as t, [select top 2] from t",
         "select 'select top 1 x' as t, [select top 2] from t"},
        {"select topx from t", "select topx from t"},
        {"select top 1 a from t -- the first", "select a from t limit 1 -- the first"},
        {"where Z >= {ts '2024-03-05 00:00:00'} and Z < {ts '2024-03-06 00:00:00'}",
         "where Z >= '2024-03-05' and Z < '2024-03-06'"},
        {"where Z >= {ts '2024-03-05 12:30:00'} and D = {d '2024-03-05'}",
         "where Z >= '2024-03-05 12:30:00' and D = '2024-03-05'"},
        {"select '{ts ''x''}' from t", "select '{ts ''x''}' from t"},
        {"select {fn NOW()}", "select {fn NOW()}"},
    };
    for (const RewriteCase& c : cases) {
        EXPECT_EQ(ApplyDialect(TDatabaseDialect::Sqlite, c.sql), c.sqlite) << c.sql;
        // The SqlServer dialect returns every case unchanged.
        EXPECT_EQ(ApplyDialect(TDatabaseDialect::SqlServer, c.sql), c.sql);
    }
    EXPECT_EQ(DialectForDbmsName("SQLite"), TDatabaseDialect::Sqlite);
    EXPECT_EQ(DialectForDbmsName("Microsoft SQL Server"), TDatabaseDialect::SqlServer);
}

// The exact form of a floating-point value: whole thousandths, or a decimal text; anything
// else is no number.
TEST(DatabaseDialect, ExactFloatTextReadsBackAsItsDouble) {
    // Whole numbers are read as thousandths: "609700" gives 609.7 and "-1" gives -0.001. Decimal
    // or exponent text is read as the double it names; anything else gives no value.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"609700", 609.7},
        {"-1", -0.001},
        {"0", 0.0},
        {"9223372036854775807", 9223372036854775807.0 / 1000.0},
        {"6.0969499999999993635e+02", 609.6949999999999},  // as SQLite writes them
        {"3.00000000000000044408e-01", 0.1 + 0.2},
        {"4.94065645841246544288e-324", 5e-324},
        {"Inf", HUGE_VAL},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"X'00'", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        // Comparing optional<double> values needs exact equality, so the double read must match to
        // the last bit.
        EXPECT_EQ(ExactFloatFromText(text), value) << text;
    }
}

// --- the export's statements on a generated shop ---------------------------------------------

std::string DateLiteral(int year, int month, int day) {
    // The literal form used as the from and to bounds of the export statements.
    return TdtTools::ToDBField(TdtTools::EncodeDate(year, month, day), TdtTools::FormDbLiteral);
}

// itemCode picks the receipt line's own PP.Kod or the goods' T.Kod as Kod. Rows are kept where
// Zmiana is from at least and before to, so consecutive day bounds never share a row.
std::string ReceiptQuery(bool itemCode, const std::string& from, const std::string& to) {
    return std::string(
               "Select P.ParId, P.DataCzas, P.CechyPar, P.Gotowka, P.Brutto, P.Bony, P.Czek, "
               "P.Karta, P.InneFPlat, ") +
           "P.Waluty, P.Przelew, P.DodFPlat, PP.TowId, PP.Stawka, PP.Ilosc, PP.WartoscBrutto, "
           "PP.Kolejnosc \r\n" +
           (itemCode ? ", PP.Kod \r\n" : ", T.Kod as Kod \r\n") +
           ", (select top 1 Numer from Kasa where KasaId = P.KasaId) as NumerKasy \r\n" +
           ", T.Kod as KodGlowny, T.TypTowaru, T.SledzPartii as SledzPartiiTow, T.Nazwa as "
           "NazwaTowaru\r\n" +
           ", (select top 1 Nazwa from Asort where AsId = T.AsId) as NazwaAsort\r\n" +
           ", (select top 1 Nazwa from JM where JMId = T.JMId) as NazwaJedn\r\n" +
           " from Paragon P, PozPar PP, Towar T \r\n" + " where P.TypPar in (" + "0" + ", " + "1" +
           ")\r\n" + " and P.ParId = PP.ParId and PP.TowId = T.TowId\r\n" +
           " and P.Aktywny <> 0\r\n" + " and P.Zmiana >= " + from + "\r\n" + " and P.Zmiana < " +
           to + "\r\n" + " order by P.DataCzas asc, PP.Kolejnosc asc";
}

// Documents of TypDok 21 with Opcja1 0, over the same half-open range of Zmiana as receipts.
std::string DocumentQuery(const std::string& from, const std::string& to) {
    return std::string("Select PD.*, D.* ") +
           ", (select top 1 K.Numer from Kasa K, DokKasa DK where K.KasaId = DK.KasaId and "
           "DK.DokId = D.DokId) as NumerKasy \r\n" +
           ", (select sum(DW.DokKwota) from DokWaluta DW where DW.DokId = D.DokId) as "
           "WalutaWPln " +
           ", (select top 1 TP.Tekst from TekstPoz TP where TP.DokId = PD.DokId and "
           "TP.Kolejnosc = PD.Kolejnosc and TP.Znaczenie = " +
           "1" + ") as Kod \r\n" +
           ", T.Kod as KodGlowny, T.TypTowaru, T.SledzPartii as SledzPartiiTow, T.Nazwa as "
           "NazwaTowaru\r\n" +
           ", (select top 1 Nazwa from Asort where AsId = T.AsId) as NazwaAsort\r\n" +
           ", (select top 1 Nazwa from JM where JMId = T.JMId) as NazwaJedn\r\n" +
           " from PozDok PD, Dok D, Towar T where " +
           " PD.DokId = D.DokId and T.TowId = PD.TowId and D.Aktywny <> 0 and D.TypDok = " + "21" +
           " and D.Opcja1 = 0" + " and D.Zmiana >= " + from + "\r\n" + " and D.Zmiana < " + to +
           "\r\n" + " order by D.Data asc, D.KolejnyWDniu asc";
}

using Rows = std::vector<std::vector<std::string>>;

// The rows of a query through the library, the named fields read as text ("<null>" for null).
Rows ReadThroughLibrary(TTarvaBazaDanych& baza, const std::string& sql,
                        const std::vector<std::string>& names) {
    TKMQuery query(nullptr);
    baza.PowiazQuery(query);
    // Forward-only reading of a query opened afresh.
    query.SetForwardOnly(true);
    query.GetSQL().Clear();
    query.GetSQL() = sql;
    query.Open();
    std::vector<TMField*> fields;
    for (const std::string& name : names) {
        // Fields are looked up once by name; the same pointers then read each row.
        fields.push_back(query.FieldByName(name));
    }
    Rows rows;
    for (query.First(); !query.Eof(); query.Next()) {
        auto& row = rows.emplace_back();
        for (TMField* field : fields) {
            // Null is written "<null>" so it cannot equal an empty string.
            row.push_back(field->GetIsNull() ? "<null>" : field->GetAsString());
        }
    }
    return rows;
}

bool AsNumber(const std::string& text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse, so "12abc" is compared as text, not as 12.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Equal as numbers where both are numbers (12.0 and 12), else as text.
void ExpectSameRows(Rows library, Rows independent) {
    ASSERT_EQ(library.size(), independent.size());
    std::sort(library.begin(), library.end());
    std::sort(independent.begin(), independent.end());
    for (std::size_t r = 0; r < library.size(); ++r) {
        ASSERT_EQ(library[r].size(), independent[r].size());
        for (std::size_t c = 0; c < library[r].size(); ++c) {
            double a = 0;
            double b = 0;
            if (AsNumber(library[r][c], a) && AsNumber(independent[r][c], b)) {
                // Numbers agree within 1e-9, so 12.0 and 12 are equal.
                EXPECT_NEAR(a, b, 1e-9) << "row " << r << " column " << c;
            } else {
                EXPECT_EQ(library[r][c], independent[r][c]) << "row " << r << " column " << c;
            }
        }
    }
}

class DatabaseExportStatements : public testing::Test {
protected:
    // Four days from 1 January 2024: 25 receipts a day with 3 items each, 12 documents a day and
    // 60 goods.
    static TGeneratorOptions Shop() {
        TGeneratorOptions options;
        options.startDate = "2024-01-01";
        options.days = 4;
        options.receiptsPerDay = 25;
        options.itemsPerReceipt = 3;
        options.documentsPerDay = 12;
        options.goods = 60;
        return options;
    }

    DatabaseExportStatements() : db(Shop()) {
        // The other date forms a back office may hold, right at the day boundaries.
        db.Exec(
            "insert into Paragon (ParId, KasaId, TypPar, DataCzas, Zmiana, Brutto) values "
            "(900001, 101, 0, '2024-01-02 23:59:59.999', '2024-01-02 23:59:59.999', 1),"
            "(900002, 101, 1, '2024-01-03 00:00:00', '2024-01-03 00:00:00', 2),"
            "(900003, 101, 0, '2024-01-02T10:00:00', '2024-01-02 00:00:00.000', 3);"
            "insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values "
            "(900001, 1, 1, 1, 1), (900002, 1, 2, 1, 2), (900003, 1, 3, 1, 3);"
            "insert into Dok (DokId, TypDok, Data, Zmiana) values "
            "(900001, 21, '2024-01-02', '2024-01-02 18:00:00'),"
            "(900002, 21, '2024-01-03', '2024-01-03 00:00:00');"
            "insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, CenaNetto) values "
            "(900001, 1, 1, 5, 2, 10), (900002, 1, 1, 6, 1, 20);");
        // Connects only after the extra rows are in.
        baza = db.Connect();
    }

    TBackOfficeDb db;
    std::unique_ptr<TTarvaBazaDanych> baza;
};

TEST_F(DatabaseExportStatements, FirstSalesDates) {
    const Rows receipts = ReadThroughLibrary(
        *baza,
        std::string("select min(dataczas) as data from Paragon where TypPar = ") + "0" + "\r\n" +
            " and Aktywny <> 0\r\n",
        {"data"});
    ExpectSameRows(receipts,
                   db.Rows("select min(DataCzas) from Paragon where TypPar = 0 and Aktywny <> 0"));
    const Rows documents =
        ReadThroughLibrary(*baza,
                           std::string("select min(Data) as data from Dok where TypDok = ") + "21" +
                               " and Aktywny <> 0",
                           {"data"});
    ExpectSameRows(documents,
                   db.Rows("select min(Data) from Dok where TypDok = 21 and Aktywny <> 0"));

    // The earliest receipt read as a date and time must fall on the generator's first day.
    TKMQuery query;
    baza->PowiazQuery(query);
    query.GetSQL() = "select min(dataczas) as data from Paragon where TypPar = 0";
    query.Open();
    EXPECT_DOUBLE_EQ(TdtTools::Date(query.FieldByName("data")->GetAsDateTime()),
                     TdtTools::EncodeDate(2024, 1, 1));
}

TEST_F(DatabaseExportStatements, ReceiptQuerySelectsWholeDaysByZmiana) {
    const std::vector<std::string> names = {
        "NumerKasy",   "DataCzas",      "ParId",     "TowId",     "Stawka",
        "Ilosc",       "WartoscBrutto", "Gotowka",   "Bony",      "Czek",
        "Karta",       "InneFPlat",     "Waluty",    "Przelew",   "DodFPlat",
        "Brutto",      "Kolejnosc",     "CechyPar",  "Kod",       "KodGlowny",
        "NazwaTowaru", "NazwaAsort",    "NazwaJedn", "TypTowaru", "SledzPartiiTow"};
    // %KOD% and %DAY% are filled in per case; date(P.Zmiana) equal to the day stands for the
    // half-open range ReceiptQuery uses.
    const std::string independent =
        "select (select Numer from Kasa where KasaId = P.KasaId limit 1), P.DataCzas, P.ParId, "
        "PP.TowId, PP.Stawka, PP.Ilosc, PP.WartoscBrutto, P.Gotowka, P.Bony, P.Czek, P.Karta, "
        "P.InneFPlat, P.Waluty, P.Przelew, P.DodFPlat, P.Brutto, PP.Kolejnosc, P.CechyPar, "
        "%KOD%, T.Kod, T.Nazwa, (select Nazwa from Asort where AsId = T.AsId limit 1), "
        "(select Nazwa from JM where JMId = T.JMId limit 1), T.TypTowaru, T.SledzPartii "
        "from Paragon P join PozPar PP on PP.ParId = P.ParId join Towar T on T.TowId = PP.TowId "
        "where P.TypPar in (0, 1) and P.Aktywny <> 0 and date(P.Zmiana) = '%DAY%'";
    for (const bool itemCode : {true, false}) {
        for (int day = 1; day <= 4; ++day) {
            SCOPED_TRACE(testing::Message() << "day " << day << " item code " << itemCode);
            const Rows rows = ReadThroughLibrary(
                *baza,
                ReceiptQuery(itemCode, DateLiteral(2024, 1, day), DateLiteral(2024, 1, day + 1)),
                names);
            std::string sql = independent;
            // 5 is the length of each placeholder.
            sql.replace(sql.find("%KOD%"), 5, itemCode ? "PP.Kod" : "T.Kod");
            // "2024-01-0" followed by the day gives a valid date only for one-digit days; the loop
            // runs 1 to 4.
            sql.replace(sql.find("%DAY%"), 5, "2024-01-0" + std::to_string(day));
            const Rows expected = db.Rows(sql);
            // 25 receipts with 3 items give about 75 rows a day, so an empty result cannot pass.
            EXPECT_GT(expected.size(), 20u);
            ExpectSameRows(rows, expected);
            // Sale time, then item position.
            for (std::size_t i = 1; i < rows.size(); ++i) {
                // Column 1 is DataCzas, compared as text, and column 16 is Kolejnosc, compared as
                // a number, following the names list.
                const auto before = std::make_pair(rows[i - 1][1], std::stoi(rows[i - 1][16]));
                const auto after = std::make_pair(rows[i][1], std::stoi(rows[i][16]));
                EXPECT_LE(before, after);
            }
        }
    }
    // The boundary rows: two on 2 January, the one of 3 January 00:00 on the 3rd.
    const Rows second = ReadThroughLibrary(
        *baza, ReceiptQuery(true, DateLiteral(2024, 1, 2), DateLiteral(2024, 1, 3)), {"ParId"});
    const Rows third = ReadThroughLibrary(
        *baza, ReceiptQuery(true, DateLiteral(2024, 1, 3), DateLiteral(2024, 1, 4)), {"ParId"});
    EXPECT_THAT(second, testing::Contains(std::vector<std::string>{"900001"}));
    EXPECT_THAT(second, testing::Contains(std::vector<std::string>{"900003"}));
    EXPECT_THAT(second, testing::Not(testing::Contains(std::vector<std::string>{"900002"})));
    EXPECT_THAT(third, testing::Contains(std::vector<std::string>{"900002"}));
}

TEST_F(DatabaseExportStatements, DocumentQueryReadsDocumentColumnsAndItsSubselects) {
    const std::vector<std::string> names = {
        "DokId",     "NumerKasy",      "Data",        "Param1",     "Param3",
        "Netto",     "Podatek",        "NrPozycji",   "WalutaWPln", "Kwota4",
        "Kwota5",    "Kwota6",         "Kwota10",     "Kwota11",    "Zaplacono",
        "Kod",       "KodGlowny",      "NazwaTowaru", "NazwaAsort", "NazwaJedn",
        "TypTowaru", "SledzPartiiTow", "TowId",       "Ilosc",      "CenaNetto",
        "Stawka"};
    const std::string independent =
        "select D.DokId, (select K.Numer from Kasa K join DokKasa DK on K.KasaId = DK.KasaId "
        "where DK.DokId = D.DokId limit 1), D.Data, D.Param1, D.Param3, D.Netto, D.Podatek, "
        "PD.NrPozycji, (select sum(DokKwota) from DokWaluta where DokId = D.DokId), D.Kwota4, "
        "D.Kwota5, D.Kwota6, D.Kwota10, D.Kwota11, D.Zaplacono, (select Tekst from TekstPoz TP "
        "where TP.DokId = PD.DokId and TP.Kolejnosc = PD.Kolejnosc and TP.Znaczenie = 1 limit "
        "1), T.Kod, T.Nazwa, (select Nazwa from Asort where AsId = T.AsId), (select Nazwa from "
        "JM where JMId = T.JMId), T.TypTowaru, T.SledzPartii, PD.TowId, PD.Ilosc, PD.CenaNetto, "
        "PD.Stawka from PozDok PD join Dok D on D.DokId = PD.DokId join Towar T on T.TowId = "
        "PD.TowId where D.Aktywny <> 0 and D.TypDok = 21 and D.Opcja1 = 0 and date(D.Zmiana) = "
        "'%DAY%'";
    std::size_t total = 0;
    for (int day = 1; day <= 4; ++day) {
        SCOPED_TRACE(testing::Message() << "day " << day);
        const Rows rows = ReadThroughLibrary(
            *baza, DocumentQuery(DateLiteral(2024, 1, day), DateLiteral(2024, 1, day + 1)), names);
        std::string sql = independent;
        sql.replace(sql.find("%DAY%"), 5, "2024-01-0" + std::to_string(day));
        const Rows expected = db.Rows(sql);
        total += expected.size();
        ExpectSameRows(rows, expected);
    }
    // Twelve documents a day with their lines make far more than 40 over four days.
    EXPECT_GT(total, 40u);
    // Whole days here too: the document booked at 00:00 of the 3rd belongs to the 3rd.
    const Rows third = ReadThroughLibrary(
        *baza, DocumentQuery(DateLiteral(2024, 1, 3), DateLiteral(2024, 1, 4)), {"DokId"});
    EXPECT_THAT(third, testing::Contains(std::vector<std::string>{"900002"}));
    EXPECT_THAT(third, testing::Not(testing::Contains(std::vector<std::string>{"900001"})));
}

TEST_F(DatabaseExportStatements, RegisterQuery) {
    // Each id is compared whatever rows it yields, including none.
    for (const std::string id : {"101", "102", "104", "999"}) {
        SCOPED_TRACE(id);
        const Rows rows = ReadThroughLibrary(
            *baza,
            "select K.Nazwa, K.Numer, (select top 1 M.Nazwa from Magazyn M where M.MagId = "
            "K.MagId) as Magazyn from Kasa K where K.KasaId = " +
                id,
            {"Nazwa", "Numer", "Magazyn"});
        // The left join gives null where the subselect finds no Magazyn, so both sides read
        // "<null>".
        ExpectSameRows(rows, db.Rows("select K.Nazwa, K.Numer, M.Nazwa from Kasa K left join "
                                     "Magazyn M on M.MagId = K.MagId where K.KasaId = " +
                                     id));
    }
}

}  // namespace
