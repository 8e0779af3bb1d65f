/*
 * Checks the database layer against a backoffice test database. The fixture connects through
 * TBackOfficeDb, and PowiazQuery binds the TKMQuery to that connection. Tests insert rows with
 * db.Exec and read them through the query, or write through the connection and check with
 * db.Value. They cover reading rows and errors, conversions of NULL and values, Polish text,
 * disconnecting, the column check, transactions, and TMStrings line handling.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/exceptions.h"
#include "support/backoffice_db.h"

namespace {

class DatabaseQuery : public testing::Test {
protected:
    // Members are built in declaration order, so db exists before Connect, and query is destroyed
    // before baza. The binding runs in the body, once all three exist.
    DatabaseQuery() : baza(db.Connect()) { baza->PowiazQuery(query); }

    void Open(const std::string& sql) {
        // Each test query is forward-only. The old SQL lines are cleared first so they do not join
        // the new text.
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
    // SetText splits the text at CRLF into three lines, as the next check shows.
    query.GetSQL().SetText("select Numer, Nazwa\r\nfrom Kasa\r\norder by Numer");
    EXPECT_EQ(query.GetSQL().Count(), 3);
    query.Open();
    query.First();
    // The field pointers are taken once and then follow the current row as Next moves.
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
    // An unknown field name raises EMException and does not return null.
    EXPECT_THROW(query.FieldByName("Brak"), EMException);
    query.Next();
    // Once a forward-only query has moved on, going back raises. Turning forward-only off or
    // cached updates on also raises, while turning cached updates off is accepted.
    EXPECT_THROW(query.First(), EMException);
    EXPECT_THROW(query.SetForwardOnly(false), EMException);
    EXPECT_THROW(query.SetCachedUpdates(true), EMException);
    EXPECT_NO_THROW(query.SetCachedUpdates(false));
}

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
        // Each getter on NULL gives zero or an empty string rather than raising.
        EXPECT_EQ(field->GetAsInteger(), 0);
        EXPECT_EQ(field->GetAsExtended(), 0.0);
        EXPECT_EQ(field->GetAsDateTime(), 0.0);
        EXPECT_EQ(field->GetAsString(), "");
    }
}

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
    // 12.34 reads as 12 as an integer and as "12.34" as text.
    EXPECT_EQ(brutto->GetAsInteger(), 12);
    EXPECT_EQ(brutto->GetAsString(), "12.34");
    // The stored .042 seconds come back as 42 milliseconds.
    EXPECT_DOUBLE_EQ(dataCzas->GetAsDateTime(), TdtTools::Encode({2024, 3, 5, 14, 7, 9, 42}));
    // A date-only value reads as midnight of that day.
    EXPECT_DOUBLE_EQ(zmiana->GetAsDateTime(), TdtTools::EncodeDate(2024, 3, 5));
    EXPECT_EQ(cechy->GetAsInteger(), 123);
    EXPECT_DOUBLE_EQ(query.FieldByName("Najmniej")->GetAsExtended(), -0.5);
    query.Next();
    // -0.5 is rounded away from zero, to -1.
    EXPECT_EQ(brutto->GetAsInteger(), -1);  // rounded half away from zero
    EXPECT_DOUBLE_EQ(dataCzas->GetAsDateTime(), TdtTools::Encode({2024, 3, 5, 8, 30, 0, 0}));
    EXPECT_DOUBLE_EQ(zmiana->GetAsDateTime(), TdtTools::EncodeDate(2024, 3, 6));
    // The text "abc" cannot be converted, so each numeric and date getter raises. The earlier
    // "123" did convert.
    EXPECT_THROW(cechy->GetAsInteger(), EMException);
    EXPECT_THROW(cechy->GetAsExtended(), EMException);
    EXPECT_THROW(cechy->GetAsDateTime(), EMException);
}

TEST_F(DatabaseQuery, PolishTextRoundTripsBothWays) {
    const std::string polish = "Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż";
    std::string longText;
    for (int i = 0; i < 40; ++i) {
        // 40 copies of the Polish sample make the text long.
        longText += polish;  // longer than one read piece
    }
    db.Exec("insert into Towar (TowId, Nazwa) values (1, '" + polish + "')");
    // Text written by db.Exec is read through the query, and text written through baza is read by
    // db.Value, so both directions are checked.
    baza->ExecSQL("insert into Towar (TowId, Nazwa, Kod) values (2, '" + polish + "', '" +
                  longText + "')");
    EXPECT_EQ(db.Value("select Nazwa from Towar where TowId = 2"), polish);
    EXPECT_EQ(db.Value("select Kod from Towar where TowId = 2"), longText);
    // The Polish text in the WHERE clause matches both rows.
    Open("select TowId, Nazwa, Kod from Towar where Nazwa = '" + polish + "' order by TowId");
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("Nazwa")->GetAsString(), polish);
    query.Next();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("TowId")->GetAsInteger(), 2);
    EXPECT_EQ(query.FieldByName("Kod")->GetAsString(), longText);
}

TEST_F(DatabaseQuery, ErrorsCarryTheDriversText) {
    try {
        Open("select Nic from BrakTabeli");
        FAIL();
    } catch (const EMException& error) {
        // The message includes the missing table's name from the driver's error.
        EXPECT_THAT(ExceptionText(&error), testing::HasSubstr("BrakTabeli"));
    }
    EXPECT_THROW(baza->ExecSQL("insert into Brak values (1)"), EMException);
    TKMQuery unbound;
    unbound.GetSQL().Add("select 1");
    // A query never bound to a connection raises on Open.
    EXPECT_THROW(unbound.Open(), EMException);
}

TEST_F(DatabaseQuery, DisconnectClosesOpenQueries) {
    db.Exec("insert into Kasa (KasaId) values (1), (2)");
    Open("select KasaId from Kasa");
    // Disconnecting closes the open query, and Open then raises. It still raises after the
    // connection object is destroyed.
    baza->Odlacz();
    EXPECT_FALSE(query.GetActive());
    EXPECT_THROW(query.Open(), EMException);
    baza.reset();  // the query outlives its connection object
    EXPECT_THROW(query.Open(), EMException);
}

TEST_F(DatabaseQuery, ColumnTest) {
    // This returns true for an existing column and false for a missing column or a missing table.
    // The input "Kod from Towar --" raises instead of returning false.
    EXPECT_TRUE(baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod", "PozPar",
                                                                 "ParId = -1 and Kolejnosc = -1"));
    EXPECT_FALSE(baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Brak", "PozPar",
                                                                  "ParId = -1 and Kolejnosc = -1"));
    EXPECT_FALSE(baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod", "BrakTabeli", "1 = 0"));
    EXPECT_THROW(
        baza->SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod from Towar --", "PozPar", "1 = 0"),
        EMException);
    db.Exec("alter table PozPar drop column Kod");
    auto fresh = db.Connect();
    // After the column is dropped, a new connection reports it missing.
    EXPECT_FALSE(fresh->SprawdzCzyJestKolumnaONazwieWTabeliONazwie(
        "Kod", "PozPar", "ParId = -1 and Kolejnosc = -1"));
}

TEST_F(DatabaseQuery, TransactionsCommitAndRollBack) {
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    baza->StartTransakcji();
    EXPECT_TRUE(baza->GetCzyWTransakcji());
    // Starting a transaction inside one raises.
    EXPECT_THROW(baza->StartTransakcji(), EMException);
    baza->ExecSQL("insert into Kasa (KasaId) values (1)");
    baza->WycofTransakcji();
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "0");

    baza->StartTransakcji();
    baza->ExecSQL("insert into Kasa (KasaId) values (2)");
    baza->KoniecTransakcji();
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "1");
    // With no transaction open, ending or rolling back raises.
    EXPECT_THROW(baza->KoniecTransakcji(), EMException);
    EXPECT_THROW(baza->WycofTransakcji(), EMException);

    // Back in autocommit: each statement is kept at once.
    baza->ExecSQL("insert into Kasa (KasaId) values (3)");
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "2");

    // Disconnecting inside a transaction rolls it back.
    baza->StartTransakcji();
    baza->ExecSQL("insert into Kasa (KasaId) values (4)");
    // Disconnecting inside the transaction rolls back the insert of 4, so the count stays 2.
    baza->Odlacz();
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "2");
}

TEST(DatabaseStrings, LinesAndWholeText) {
    TMStrings sql;
    // Mixed CRLF and LF both split lines, and the trailing CRLF adds no empty last line. GetText
    // joins the lines with CRLF and adds none at the end.
    sql = "select a\r\nfrom b\nwhere c\r\n";
    EXPECT_EQ(sql.Count(), 3);
    EXPECT_EQ(sql[1], "from b");
    EXPECT_EQ(sql.GetText(), "select a\r\nfrom b\r\nwhere c");
    sql.Clear();
    sql.Add("x");
    sql.Add("");
    sql.Add("y");
    // Empty lines are kept, giving two CRLFs in a row.
    EXPECT_EQ(sql.GetText(), "x\r\n\r\ny");
}

}  // namespace
