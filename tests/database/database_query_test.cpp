/*
 * Tests the query layer on the SQLite ODBC driver: a TKMQuery bound to a TTarvaBazaDanych
 * connection by PowiazQuery, read row by row, and its fields converted to integers, exact
 * decimals, doubles, dates and text. Several tests change odbc::SetRowsPerBlockForTesting and the
 * query's read-ahead mode, and each resets the block size to 0 afterwards. Other tests cover how a
 * reading-ahead query holds its connection, what happens to queries on disconnect, the column
 * check, transactions, and the line handling of TMStrings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "database/database.h"
#include "database/database_odbc.h"
#include "platform/exceptions.h"
#include "platform/scaled_number.h"
#include "support/backoffice_db.h"

namespace {

class DatabaseQuery : public testing::Test {
protected:
    // baza's initializer calls db.Connect, so db must stay declared before baza: members are
    // initialized in declaration order.
    DatabaseQuery() : baza(db.Connect()) { baza->PowiazQuery(query); }

    // Forward-only mode is set before every Open, and the old SQL text is cleared so that Add does
    // not append to the previous statement.
    void Open(const std::string& sql) {
        query.SetForwardOnly(true);
        query.GetSQL().Clear();
        query.GetSQL().Add(sql);
        query.Open();
    }

    TBackOfficeDb db;
    std::unique_ptr<TTarvaBazaDanych> baza;
    TKMQuery query;
};

TEST_F(DatabaseQuery, ReadsRowsInOrderAndEndsAtEof) {
    db.Exec("insert into Kasa (KasaId, Numer, Nazwa) values (1, 7, 'A'), (2, 3, 'B'), (3, 5, 'C')");
    // The text is split at each CRLF into three lines.
    query.GetSQL().SetText("select Numer, Nazwa\r\nfrom Kasa\r\norder by Numer");
    EXPECT_EQ(query.GetSQL().Count(), 3);
    query.Open();
    query.First();
    TMField* numer = query.FieldByName("numer");  // names are case-insensitive
    TMField* nazwa = query.FieldByName("Nazwa");
    std::vector<std::string> seen;
    for (; !query.Eof(); query.Next()) {
        seen.push_back(std::to_string(numer->GetAsInteger()) + nazwa->GetAsString());
    }
    EXPECT_THAT(seen, testing::ElementsAre("3B", "5C", "7A"));
    query.Next();  // at the end, Next stays there
    EXPECT_TRUE(query.Eof());
    query.Close();
    EXPECT_FALSE(query.GetActive());
}

TEST_F(DatabaseQuery, ForwardOnlyRefusesToGoBackAndUnknownFieldsRaise) {
    db.Exec("insert into Kasa (KasaId) values (1), (2)");
    Open("select KasaId from Kasa");
    EXPECT_THROW(query.FieldByName("Brak"), EMException);
    query.Next();
    // Once the cursor has moved forward, First must raise. While the query is open, switching
    // forward-only off or turning cached updates on also raises, but turning cached updates off is
    // accepted.
    EXPECT_THROW(query.First(), EMException);
    EXPECT_THROW(query.SetForwardOnly(false), EMException);
    EXPECT_THROW(query.SetCachedUpdates(true), EMException);
    EXPECT_NO_THROW(query.SetCachedUpdates(false));
}

// Exact decimals: a floating-point column as the number that was typed, a DECIMAL column
// (text from the SQLite driver) and whole numbers as they are; a null is 0.
TEST_F(DatabaseQuery, NumbersReadAsExactDecimals) {
    // Kwoty mixes storage kinds: Tekst holds ' -0.50 ' (spaces and a trailing zero), '1e-3', and
    // '12,5' with a decimal comma, which is the only value expected to be refused.
    db.Exec(
        "create table Kwoty (Nr INTEGER, Rzeczywista REAL, Dziesietna DECIMAL(12,4), Calkowita "
        "INTEGER, Tekst TEXT, Kiedy DATETIME);"
        "insert into Kwoty values (1, 1.005, 8.325, 9223372036854775807, ' -0.50 ', "
        "'2024-03-05');"
        "insert into Kwoty values (2, 0.1 + 0.2, 616.095, -3, '1e-3', null);"
        "insert into Kwoty values (3, null, null, null, null, null);"
        "insert into Kwoty values (4, -1.4210854715202004e-14, 0, 0, '12,5', null);");
    Open("select Rzeczywista, Dziesietna, Calkowita, Tekst, Kiedy from Kwoty order by Nr");
    // One row of expectations per Kwoty row for the first four columns; nullptr marks a value
    // whose GetAsScaled must raise.
    const char* expected[][4] = {
        {"1.005", "8.325", "9223372036854775807", "-0.5"},
        {"0.30000000000000004", "616.095", "-3", "0.001"},  // 0.1 + 0.2 with all its digits
        {"0", "0", "0", "0"},
        {"-0.000000000000014211", "0", "0", nullptr},
    };
    for (const auto& row : expected) {
        for (int column = 0; column < 4; ++column) {
            TMField* field = query.Fields(column);
            if (row[column] == nullptr) {
                EXPECT_THROW(field->GetAsScaled(), EMException) << field->GetAsString();
            } else {
                EXPECT_EQ(field->GetAsScaled().ToString(), row[column]) << field->GetFieldName();
            }
        }
        // Kiedy is non-null only in the first row, so only '2024-03-05' is checked for refusing to
        // become a number.
        if (!query.Fields(4)->GetIsNull()) {
            EXPECT_THROW(query.Fields(4)->GetAsScaled(), EMException);  // a date is no number
        }
        query.Next();
    }
    EXPECT_TRUE(query.Eof());
}

// A floating-point column comes with every digit of its double, although SQLite's text of a
// double keeps 15: the double itself, its shortest decimal and the hundredths rounded from
// it, also through the reading thread and in blocks of one row.
TEST_F(DatabaseQuery, FloatingColumnsKeepEveryDigit) {
    // hundredths is the expected result of Hundredths on the decimal, not on the 15-digit text.
    // For example, 609.6949999999999 gives 60969, where 609.695 would have rounded up to 60970.
    struct Case {
        double value;
        const char* decimal;  // nullptr: no exact decimal of 64 bits
        std::int64_t hundredths;
    };
    const Case cases[] = {
        {609.6949999999999, "609.6949999999999", 60969},  // 15 digits round it to 609.695
        {86.52499999999999, "86.52499999999999", 8652},
        {0.1 + 0.2, "0.30000000000000004", 30},
        {1234.56, "1234.56", 123456},
        {-0.5, "-0.5", -50},
        {12, "12", 1200},
        {0.001, "0.001", 0},
        {-0.0001, "-0.0001", 0},
        {-123456789.12345678, "-123456789.12345678", -12345678912},
        {1e15 + 0.3, "1000000000000000.2", 100000000000000020},
        {9007199254740993.0, "9007199254740992", 900719925474099200},
        {-2.5e-7, "-0.00000025", 0},
        {5e-324, "0", 0},
        {1e300, nullptr, 0},
    };
    // ExactRealLiteral writes each double as a literal that SQLite stores as exactly that double;
    // row 99 adds a trailing null.
    std::string seed = "create table Liczby (Nr INTEGER, Wartosc REAL);";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        seed += "insert into Liczby values (" + std::to_string(i) + ", " +
                ExactRealLiteral(cases[i].value) + ");";
    }
    seed += "insert into Liczby values (99, null);";
    db.Exec(seed);
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "read in place");
        // Without read ahead each block holds one row; with read ahead, 0 leaves the block size to
        // the cursor.
        odbc::SetRowsPerBlockForTesting(readAhead ? 0 : 1);
        query.SetReadAhead(readAhead);
        Open("select Nr, Wartosc from Liczby order by Nr");
        const TMField* value = query.FieldByName("Wartosc");
        for (const Case& c : cases) {
            ASSERT_FALSE(query.Eof());
            SCOPED_TRACE(c.decimal != nullptr ? c.decimal : "1e300");
            EXPECT_FALSE(value->GetIsNull());
            // Both the double and its text must give back the stored double exactly, so
            // GetAsString keeps enough digits for strtod to round-trip.
            EXPECT_EQ(value->GetAsExtended(), c.value);
            EXPECT_EQ(std::strtod(value->GetAsString().c_str(), nullptr), c.value)
                << value->GetAsString();
            if (c.decimal == nullptr) {
                EXPECT_THROW(value->GetAsScaled(), EMException);
            } else {
                EXPECT_EQ(value->GetAsScaled().ToString(), c.decimal);
                EXPECT_EQ(Hundredths(value->GetAsScaled()), c.hundredths);
            }
            query.Next();
        }
        ASSERT_FALSE(query.Eof());
        EXPECT_TRUE(value->GetIsNull());
        EXPECT_EQ(value->GetAsExtended(), 0.0);
        EXPECT_TRUE(value->GetAsScaled().IsZero());
        query.Next();
        EXPECT_TRUE(query.Eof());
        query.Close();
    }
    // Resets the block size so later opens are not read one row per block.
    odbc::SetRowsPerBlockForTesting(0);
}

// The form that keeps a double's digits leaves the statement's columns, names, order and
// limits as they were, whatever the statement looks like.
TEST_F(DatabaseQuery, StatementsWithFloatingColumnsKeepTheirShape) {
    // Row 1 holds a double whose 15-digit text would be rounded, row 2 a short one, and row 3 a
    // null.
    db.Exec(
        "create table Liczby (Nr INTEGER, Wartosc REAL, Opis TEXT);"
        "insert into Liczby values (1, " +
        ExactRealLiteral(609.6949999999999) + ", 'a'), (2, -2.5, 'b'), (3, null, 'c');");
    const auto values = [this](const char* column) {
        std::vector<std::string> seen;
        const TMField* field = query.FieldByName(column);
        for (; !query.Eof(); query.Next()) {
            seen.push_back(field->GetIsNull() ? "null" : field->GetAsScaled().ToString());
        }
        return seen;
    };
    // With top 2 and order by Nr desc, rows 3 and 2 come back: a null and -2.5, with Opis 'c' in
    // the first row.
    Open("select top 2 Wartosc, Opis from Liczby order by Nr desc");
    EXPECT_EQ(query.FieldCount(), 2);
    EXPECT_EQ(query.Fields(1)->GetAsString(), "c");
    EXPECT_THAT(values("Wartosc"), testing::ElementsAre("null", "-2.5"));

    // Columns of the same name; a closing semicolon.
    Open("select a.*, b.* from Liczby a, Liczby b where b.Nr = a.Nr + 1 order by a.Nr;");
    // a.* and b.* give 3 + 3 columns, so Fields(4) is b's Wartosc. FieldByName("Wartosc") below
    // returns a's column, the first of that name.
    ASSERT_EQ(query.FieldCount(), 6);
    EXPECT_EQ(query.Fields(4)->GetFieldName(), "Wartosc");
    EXPECT_EQ(query.Fields(4)->GetAsScaled().ToString(), "-2.5");
    EXPECT_THAT(values("Wartosc"), testing::ElementsAre("609.6949999999999", "-2.5"));

    // A sub-select's value; a union whose other rows are whole numbers or text; a closing
    // comment.
    Open(
        "select (select top 1 Wartosc from Liczby order by Nr) as Pierwsza, Nr from Liczby "
        "where Nr = 2");
    EXPECT_EQ(query.FieldByName("Pierwsza")->GetAsScaled().ToString(), "609.6949999999999");
    Open(
        "select Wartosc from Liczby where Nr = 1 union all select Nr from Liczby where Nr = 3 "
        "union all select '7.25' -- and a text");
    // The three union rows are a REAL, an integer from Nr and the text '7.25'; each still reads as
    // an exact decimal.
    EXPECT_THAT(values("Wartosc"), testing::ElementsAre("609.6949999999999", "3", "7.25"));
}

// The scalar sub-select finds no Kasa with KasaId 9, so NumerKasy is null, like the four null
// columns.
TEST_F(DatabaseQuery, NullsReadAsZeroAndEmpty) {
    db.Exec(
        "insert into Paragon (ParId, KasaId, Brutto, DataCzas, CechyPar) "
        "values (1, null, null, null, null)");
    Open(
        "select KasaId, Brutto, DataCzas, CechyPar, (select Numer from Kasa where KasaId = 9) "
        "as NumerKasy from Paragon");
    for (const char* name : {"KasaId", "Brutto", "DataCzas", "CechyPar", "NumerKasy"}) {
        SCOPED_TRACE(name);
        TMField* field = query.FieldByName(name);
        EXPECT_TRUE(field->GetIsNull());
        EXPECT_EQ(field->GetAsInteger(), 0);
        EXPECT_EQ(field->GetAsExtended(), 0.0);
        EXPECT_EQ(field->GetAsDateTime(), 0.0);
        EXPECT_EQ(field->GetAsString(), "");
    }
}

// The two rows cover milliseconds, a 'T' separator without seconds, a date with and without a
// midnight time, numeric text ('123') and non-numeric text ('abc').
TEST_F(DatabaseQuery, ConvertsNumbersTextsAndDates) {
    db.Exec(
        "insert into Paragon (ParId, Brutto, DataCzas, Zmiana, CechyPar) values "
        "(1, 12.34, '2024-03-05 14:07:09.042', '2024-03-05', '123'),"
        "(2, -0.5, '2024-03-05T08:30', '2024-03-06 00:00:00', 'abc')");
    Open(
        "select ParId, Brutto, DataCzas, Zmiana, CechyPar, min(Brutto) over () as Najmniej "
        "from Paragon order by ParId");
    TMField* brutto = query.FieldByName("Brutto");
    TMField* dataCzas = query.FieldByName("DataCzas");
    TMField* zmiana = query.FieldByName("Zmiana");
    TMField* cechy = query.FieldByName("CechyPar");
    EXPECT_DOUBLE_EQ(brutto->GetAsExtended(), 12.34);
    // 12.34 rounds to 12, and -0.5 further down rounds to -1.
    EXPECT_EQ(brutto->GetAsInteger(), 12);
    EXPECT_EQ(brutto->GetAsString(), "12.34");
    EXPECT_DOUBLE_EQ(dataCzas->GetAsDateTime(), TdtTools::Encode({2024, 3, 5, 14, 7, 9, 42}));
    EXPECT_DOUBLE_EQ(zmiana->GetAsDateTime(), TdtTools::EncodeDate(2024, 3, 5));
    EXPECT_EQ(cechy->GetAsInteger(), 123);
    EXPECT_DOUBLE_EQ(query.FieldByName("Najmniej")->GetAsExtended(), -0.5);
    query.Next();
    EXPECT_EQ(brutto->GetAsInteger(), -1);  // rounded half away from zero
    EXPECT_DOUBLE_EQ(dataCzas->GetAsDateTime(), TdtTools::Encode({2024, 3, 5, 8, 30, 0, 0}));
    EXPECT_DOUBLE_EQ(zmiana->GetAsDateTime(), TdtTools::EncodeDate(2024, 3, 6));
    // Text that is not a number raises in each numeric and date conversion instead of becoming
    // zero.
    EXPECT_THROW(cechy->GetAsInteger(), EMException);
    EXPECT_THROW(cechy->GetAsExtended(), EMException);
    EXPECT_THROW(cechy->GetAsDateTime(), EMException);
}

// Row 1 is written directly by SQLite and row 2 through baza->ExecSQL. The select matches both
// rows on Nazwa, so the text must arrive identical on both paths.
TEST_F(DatabaseQuery, PolishTextRoundTripsBothWays) {
    const std::string polish = "Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż";
    std::string longText;
    for (int i = 0; i < 40; ++i) {
        longText += polish;  // longer than one read piece
    }
    db.Exec("insert into Towar (TowId, Nazwa) values (1, '" + polish + "')");
    baza->ExecSQL("insert into Towar (TowId, Nazwa, Kod) values (2, '" + polish + "', '" +
                  longText + "')");
    EXPECT_EQ(db.Value("select Nazwa from Towar where TowId = 2"), polish);
    EXPECT_EQ(db.Value("select Kod from Towar where TowId = 2"), longText);
    Open("select TowId, Nazwa, Kod from Towar where Nazwa = '" + polish + "' order by TowId");
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("Nazwa")->GetAsString(), polish);
    query.Next();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("TowId")->GetAsInteger(), 2);
    EXPECT_EQ(query.FieldByName("Kod")->GetAsString(), longText);
}

// Row 2's text, of 300 numbered pieces, far exceeds VARCHAR(10). The null in row 3 must read as an
// empty string, without leaving the previous row's text behind.
TEST_F(DatabaseQuery, TextLongerThanItsBufferArrivesWhole) {
    // SQLite keeps whatever is stored, whatever the declared size.
    db.Exec("create table Dlugie (Id INTEGER, Krotki VARCHAR(10), Liczba INTEGER)");
    std::string longText;
    for (int i = 0; i < 300; ++i) {
        longText += "Zażółć gęślą jaźń " + std::to_string(i) + ";";
    }
    db.Exec("insert into Dlugie values (1, 'ok', 7), (2, '" + longText +
            "', 8), (3, null, 9), "
            "(4, 'zażółć', 10)");
    Open("select Id, Krotki, Liczba from Dlugie order by Id");
    const TMField* text = query.FieldByName("Krotki");
    const TMField* number = query.FieldByName("Liczba");
    std::vector<std::string> seen;
    for (; !query.Eof(); query.Next()) {
        seen.push_back(text->GetAsString() + "|" + std::to_string(number->GetAsInteger()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ok|7", longText + "|8", "|9", "zażółć|10"}));
}

// Ten rows where KasaId is null when i % 4 == 0 (rows 4 and 8), the seconds are i % 10 (0 for row
// 10) and Brutto is i × 1.5.
TEST_F(DatabaseQuery, RowsComeInBlocks) {
    db.Exec(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10) "
        "insert into Paragon (ParId, KasaId, DataCzas, CechyPar, Brutto) "
        "select i, case when i % 4 = 0 then null else i end, '2024-03-05 10:00:0' || (i % 10), "
        "'P:' || i, i * 1.5 from n");
    // The block size applies to this Open only; resetting it right after does not change the open
    // cursor.
    odbc::SetRowsPerBlockForTesting(3);
    Open("select ParId, KasaId, DataCzas, CechyPar, Brutto from Paragon order by ParId");
    odbc::SetRowsPerBlockForTesting(0);
    std::string seen;
    for (; !query.Eof(); query.Next()) {
        const TDateTimeParts time =
            TdtTools::Decode(query.FieldByName("DataCzas")->GetAsDateTime());
        seen += std::to_string(query.FieldByName("ParId")->GetAsInteger()) + ":" +
                (query.FieldByName("KasaId")->GetIsNull() ? "null" : "k") + ":" +
                std::to_string(time.Second) + ":" +
                std::string(query.FieldByName("CechyPar")->GetAsText()) + ":" +
                query.FieldByName("Brutto")->GetAsString() + " ";
    }
    EXPECT_EQ(seen,
              "1:k:1:P:1:1.5 2:k:2:P:2:3 3:k:3:P:3:4.5 4:null:4:P:4:6 5:k:5:P:5:7.5 "
              "6:k:6:P:6:9 7:k:7:P:7:10.5 8:null:8:P:8:12 9:k:9:P:9:13.5 10:k:0:P:10:15 ");

    // A driver that cannot read a value inside a block (SQLite's) never cuts it silently.
    db.Exec("update Paragon set CechyPar = '" + std::string(5000, 'x') + "' where ParId = 2");
    odbc::SetRowsPerBlockForTesting(3);
    Open("select ParId, CechyPar from Paragon order by ParId");
    odbc::SetRowsPerBlockForTesting(0);
    EXPECT_THROW(query.Next(), EMException);
}

// Read ahead on a thread of their own or fetched when needed, blocks of any size give the
// same rows, and a failure is raised at the row it belongs to, after the good rows before it.
TEST_F(DatabaseQuery, ReadingAheadGivesTheSameRowsAndRaisesAtTheSameRow) {
    // 2500 rows with 200 long pieces of text in row 7. With 3 rows a block, the block of rows 7–9
    // cannot be read, so only rows 1–6 are counted before the error.
    std::string longText;
    for (int i = 0; i < 200; ++i) {
        longText += "Zażółć gęślą jaźń " + std::to_string(i) + ";";
    }
    db.Exec(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
        "insert into Paragon (ParId, KasaId, CechyPar, Brutto) "
        "select i, case when i % 4 = 0 then null else i end, 'P:' || i, i * 1.5 from n");
    db.Exec("update Paragon set CechyPar = '" + longText + "' where ParId = 7");
    const std::string rows = "select ParId, KasaId, CechyPar, Brutto from Paragon order by ParId";
    // abs() of the lowest 64-bit number stops SQLite's stepping at that row.
    const std::string failing =
        "select ParId, case when ParId = 1500 then abs(-9223372036854775807 - 1) else ParId end "
        "as Wynik from Paragon order by ParId";
    struct Case {
        std::size_t rowsPerBlock;  // 0: the cursor's choice
        bool readAhead;
    };
    // Each block size is read both in place and on a reading thread; 0 and 1 must read all rows.
    const Case cases[] = {{0, false}, {0, true}, {1, false}, {1, true}, {3, false}, {3, true}};
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rowsPerBlock << " rows a block, read ahead " << c.readAhead);
        query.SetReadAhead(c.readAhead);
        odbc::SetRowsPerBlockForTesting(c.rowsPerBlock);
        Open(rows);
        std::string seen;
        int count = 0;
        try {
            for (; !query.Eof(); query.Next()) {
                ++count;
                seen += query.FieldByName("ParId")->GetAsString() + ":" +
                        query.FieldByName("KasaId")->GetAsString() + ":" +
                        std::string(query.FieldByName("CechyPar")->GetAsText()) + ":" +
                        query.FieldByName("Brutto")->GetAsString() + " ";
            }
        } catch (const EMException&) {
            // SQLite's driver cannot read a long value inside a block of rows: it is never cut.
            EXPECT_GT(c.rowsPerBlock, 1u);
            EXPECT_EQ(count, 6);
        }
        // Only single-row blocks read every row, and all of those runs must match the first one
        // exactly.
        if (c.rowsPerBlock <= 1) {
            EXPECT_EQ(count, 2500);
            EXPECT_THAT(seen, testing::HasSubstr(" 7:7:" + longText + ":10.5 "));
            if (expected.empty()) {
                expected = seen;
            }
            EXPECT_EQ(seen, expected);
        }

        Open(failing);
        count = 0;
        try {
            for (; !query.Eof(); query.Next()) {
                EXPECT_EQ(query.FieldByName("Wynik")->GetAsInteger(), ++count);
            }
            ADD_FAILURE() << "no error";
        } catch (const EMException& error) {
            EXPECT_THAT(ExceptionText(&error), testing::HasSubstr("integer overflow"));
        }
        // A block that fails to arrive fails whole: its rows before the failing one too.
        const int perBlock = static_cast<int>(std::max<std::size_t>(c.rowsPerBlock, 1));
        // The rows counted are the whole blocks before the one containing row 1500. With 1 row a
        // block that is 1499; with 3 it is 1499 / 3 × 3 = 1497, because rows 1498–1500 fail
        // together.
        EXPECT_EQ(count, 1499 / perBlock * perBlock);
        // After the failure a reading-ahead query stands at Eof, and Next must return without
        // waiting for more rows.
        if (c.readAhead) {
            EXPECT_TRUE(query.Eof());  // nothing more comes: Next waits for no block
            query.Next();
        }
        odbc::SetRowsPerBlockForTesting(0);
    }
}

// While a query reads ahead its connection serves no other statement; closed early, it
// ends its reading at once and the connection serves again.
TEST_F(DatabaseQuery, ReadingAheadHoldsTheConnectionUntilClosed) {
    // 100000 rows keep the reading thread busy while the other statements are tried.
    db.Exec(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
        "insert into Paragon (ParId, CechyPar) select i, 'P:' || i from n");
    query.SetReadAhead(true);
    Open("select ParId, CechyPar from Paragon order by ParId");
    query.Next();
    EXPECT_EQ(query.FieldByName("ParId")->GetAsInteger(), 2);
    TKMQuery other;
    baza->PowiazQuery(other);
    other.GetSQL().SetText("select count(*) as Ile from Paragon");
    // Both a second query and ExecSQL raise while the reading-ahead query is open, and both work
    // again once it is closed.
    EXPECT_THROW(other.Open(), EMException);
    EXPECT_THROW(baza->ExecSQL("update Paragon set CechyPar = '' where ParId = 1"), EMException);
    query.Close();
    other.Open();
    EXPECT_EQ(other.FieldByName("Ile")->GetAsInteger(), 100000);
    other.Close();

    // Read ahead is still on here, so the disconnect happens while a thread is reading.
    Open("select ParId from Paragon order by ParId");
    query.Next();
    baza->Odlacz();
    EXPECT_FALSE(query.GetActive());
}

// Wartosc has no declared type, so each value keeps the storage class it was inserted with:
// integer, real or text.
TEST_F(DatabaseQuery, WholeNumbersOn64BitsAndTheirRange) {
    db.Exec("create table Liczby (Id INTEGER, Wartosc)");
    db.Exec(
        "insert into Liczby values (1, 2147483647), (2, 2147483648), (3, 4294967297), "
        "(4, -2147483649), (5, 2.5), (6, -2.5), (7, 1e300), (8, '12'), (9, '3.5e3')");
    struct Expected {
        std::int64_t large;  // INT64_MIN: refused
        bool fitsInteger;
    };
    // 2147483647 is the last value that fits GetAsInteger; larger values need GetAsLargeInt. 2.5
    // and -2.5 round to 3 and -3, '3.5e3' gives 3500, and 1e300 fits neither.
    const Expected expected[] = {{2147483647, true},   {2147483648, false}, {4294967297, false},
                                 {-2147483649, false}, {3, true},           {-3, true},
                                 {INT64_MIN, false},   {12, true},          {3500, true}};
    Open("select Id, Wartosc from Liczby order by Id");
    const TMField* value = query.FieldByName("Wartosc");
    for (const Expected& e : expected) {
        ASSERT_FALSE(query.Eof());
        const std::string id = query.FieldByName("Id")->GetAsString();
        if (e.large == INT64_MIN) {
            EXPECT_THROW(value->GetAsLargeInt(), EMException) << id;
        } else {
            EXPECT_EQ(value->GetAsLargeInt(), e.large) << id;
        }
        if (e.fitsInteger) {
            EXPECT_EQ(value->GetAsInteger(), e.large) << id;
        } else {
            EXPECT_THROW(value->GetAsInteger(), EMException) << id;
        }
        query.Next();
    }
    EXPECT_TRUE(query.Eof());
}

TEST_F(DatabaseQuery, ErrorsCarryTheDriversText) {
    try {
        Open("select Nic from BrakTabeli");
        FAIL();
    } catch (const EMException& error) {
        EXPECT_THAT(ExceptionText(&error), testing::HasSubstr("BrakTabeli"));
    }
    // A failing ExecSQL raises just as a failing Open does.
    EXPECT_THROW(baza->ExecSQL("insert into Brak values (1)"), EMException);
    TKMQuery unbound;
    unbound.GetSQL().Add("select 1");
    // A query never bound to a connection raises on Open.
    EXPECT_THROW(unbound.Open(), EMException);
}

TEST_F(DatabaseQuery, DisconnectClosesOpenQueries) {
    db.Exec("insert into Kasa (KasaId) values (1), (2)");
    Open("select KasaId from Kasa");
    baza->Odlacz();
    EXPECT_FALSE(query.GetActive());
    // After Odlacz the query is closed, and opening it again raises an exception.
    EXPECT_THROW(query.Open(), EMException);
    baza.reset();  // the query outlives its connection object
    // Open still raises an EMException after the connection object is destroyed.
    EXPECT_THROW(query.Open(), EMException);
}

TEST_F(DatabaseQuery, ColumnTest) {
    // The third argument is a condition for the table; the first argument must be a column name.
    // Text such as "Kod from Towar --" raises instead of returning false.
    EXPECT_TRUE(baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod", "PozPar",
                                                                 "ParId = -1 and Kolejnosc = -1"));
    EXPECT_FALSE(baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Brak", "PozPar",
                                                                  "ParId = -1 and Kolejnosc = -1"));
    EXPECT_FALSE(baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod", "BrakTabeli", "1 = 0"));
    EXPECT_THROW(
        baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod from Towar --", "PozPar", "1 = 0"),
        EMException);
    db.Exec("alter table PozPar drop column Kod");
    // After Kod is dropped, a new connection must report the column as missing.
    auto fresh = db.Connect();
    EXPECT_FALSE(fresh->SprawdzCzyJestKolumnaONazwieWTabeliONazwie(
        "Kod", "PozPar", "ParId = -1 and Kolejnosc = -1"));
}

TEST_F(DatabaseQuery, TransactionsCommitAndRollBack) {
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    baza->StartTransakcji();
    EXPECT_TRUE(baza->GetCzyWTransakcji());
    // Transactions do not nest: a second start raises while one is open.
    EXPECT_THROW(baza->StartTransakcji(), EMException);
    baza->ExecSQL("insert into Kasa (KasaId) values (1)");
    baza->WycofTransakcji();
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "0");

    baza->StartTransakcji();
    baza->ExecSQL("insert into Kasa (KasaId) values (2)");
    baza->KoniecTransakcji();
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "1");
    // With no transaction open, both commit and rollback raise.
    EXPECT_THROW(baza->KoniecTransakcji(), EMException);
    EXPECT_THROW(baza->WycofTransakcji(), EMException);

    // Back in autocommit: each statement is kept at once.
    baza->ExecSQL("insert into Kasa (KasaId) values (3)");
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "2");

    // Disconnecting inside a transaction rolls it back.
    baza->StartTransakcji();
    baza->ExecSQL("insert into Kasa (KasaId) values (4)");
    baza->Odlacz();
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "2");
}

TEST(DatabaseStrings, LinesAndWholeText) {
    TMStrings sql;
    // Lines are split at CRLF or LF, and the final line break adds no empty line. GetText joins
    // lines with CRLF and adds no line break at the end.
    sql = "select a\r\nfrom b\nwhere c\r\n";
    EXPECT_EQ(sql.Count(), 3);
    EXPECT_EQ(sql[1], "from b");
    EXPECT_EQ(sql.GetText(), "select a\r\nfrom b\r\nwhere c");
    sql.Clear();
    sql.Add("x");
    // An empty line added explicitly is kept, which gives two CRLFs in a row.
    sql.Add("");
    sql.Add("y");
    EXPECT_EQ(sql.GetText(), "x\r\n\r\ny");
}

}  // namespace
