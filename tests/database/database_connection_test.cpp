/*
 * Connection tests for TTarvaBazaDanych against a temporary SQLite back-office database built by
 * TBackOfficeDb. They cover connecting by a registered DSN and by a connection string, whether a
 * SQLite connection is set to step through results depending on a StepAPI attribute, opening a
 * second session like an existing one, and how a DSN that is wrong or carries extra attributes is
 * refused. They also cover the shop identifier read from Konfig and a server time that follows the
 * replaceable clock. Each test builds its own database and objects; the only process-wide state,
 * the clock override, is reset within the test that sets it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "database/database.h"
#include "database/database_odbc.h"
#include "database/sqlite_steps.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "support/backoffice_db.h"
#include "support/backoffice_db_platform.h"

namespace {

TEST(DatabaseConnection, ConnectsByDsnAndListsIt) {
    TBackOfficeDb db;
    TTarvaBazaDanych baza(29, "1.0.0.0", 0);
    std::vector<std::string> names;
    // The list of connections must include the DSN that TBackOfficeDb registered.
    baza.WczytajPolaczenia(names, false, false);
    EXPECT_THAT(names, testing::Contains(db.Dsn()));

    baza.PolaczBezOkna(db.Dsn(), "kierownik", true);
    EXPECT_TRUE(baza.GetPolaczenieAktywne());
    EXPECT_EQ(baza.GetDialekt(), TDatabaseDialect::Sqlite);
    // The description carries both the DSN and the database file name.
    EXPECT_THAT(baza.GetOpisPolaczenia(), testing::HasSubstr("DSN=" + db.Dsn()));
    EXPECT_THAT(baza.GetOpisPolaczenia(), testing::HasSubstr("backoffice.db"));
    baza.Odlacz();
    EXPECT_FALSE(baza.GetPolaczenieAktywne());
}

TEST(DatabaseConnection, SqliteIsAskedToStreamUnlessTheConnectionSaysOtherwise) {
    TBackOfficeDb db;
    // A connection string naming the SQLite driver and the database path as the driver manager
    // expects it.
    const std::string plain =
        "Driver=" + TBackOfficeDb::SqliteDriver() + ";Database=" + DriverManagerPath(db.Path());
    // With no attribute, or only a trailing semicolon, stepping is on. StepAPI=0 in any letter
    // case turns it off, and StepAPI=1 keeps it on.
    const std::pair<std::string, bool> cases[] = {{plain, true},
                                                  {plain + ";", true},
                                                  {plain + ";StepAPI=0", false},
                                                  {plain + ";stepapi=0;", false},
                                                  {plain + ";StepAPI=1;", true}};
    for (const auto& [text, steps] : cases) {
        TTarvaBazaDanych baza(29, "1.0.0.0", 0);
        baza.PolaczCiagiem(text);
        EXPECT_EQ(SqliteSteps(baza), steps) << text;
    }
}

// A second session opened like the first reaches the same database, and streams too.
TEST(DatabaseConnection, SecondSessionLikeTheFirst) {
    TBackOfficeDb db;
    db.Exec("insert into Kasa (KasaId, Numer) values (1, 7)");
    const std::string plain =
        "Driver=" + TBackOfficeDb::SqliteDriver() + ";Database=" + DriverManagerPath(db.Path());
    TTarvaBazaDanych byDsn(29, "1.0.0.0", 0);
    byDsn.PolaczBezOkna(db.Dsn(), "kierownik", true);
    TTarvaBazaDanych byText(29, "1.0.0.0", 0);
    byText.PolaczCiagiem(plain);
    // A connection by DSN and one by connection string each serve as the model.
    for (TTarvaBazaDanych* first : {&byDsn, &byText}) {
        TTarvaBazaDanych second(29, "1.0.0.0", 0);
        second.PolaczJak(*first);
        EXPECT_TRUE(second.GetPolaczenieAktywne());
        EXPECT_EQ(second.GetOpisPolaczenia(), first->GetOpisPolaczenia());
        EXPECT_EQ(second.GetNazwaPolaczenia(), first->GetNazwaPolaczenia());
        // The copy steps through results too, whichever way the model connected.
        EXPECT_TRUE(SqliteSteps(second));
        TKMQuery query;
        second.PowiazQuery(query);
        // Reads the row inserted at the start through the copy, which shows both sessions reach
        // the same file.
        query.GetSQL() = "select Numer from Kasa where KasaId = 1";
        query.Open();
        ASSERT_FALSE(query.Eof());
        EXPECT_EQ(query.FieldByName("Numer")->GetAsInteger(), 7);
    }
    TTarvaBazaDanych unconnected(29, "1.0.0.0", 0);
    TTarvaBazaDanych second(29, "1.0.0.0", 0);
    // A model that is not connected cannot be copied and raises.
    EXPECT_THROW(second.PolaczJak(unconnected), EMException);
}

TEST(DatabaseConnection, WrongDsnRaisesWithTheDriverManagersText) {
    // Only the DSN registry is set up; no database is made, so the name below cannot be found.
    TBackOfficeDb::RegisterOdbcIni();
    TTarvaBazaDanych baza(29, "1.0.0.0", 0);
    try {
        baza.PolaczBezOkna("NoSuchDsnOstrel", "kierownik", true);
        FAIL() << "connected to a DSN that does not exist";
    } catch (const EMException& error) {
        const std::string text = ExceptionText(&error);
        EXPECT_THAT(text, testing::HasSubstr("Nie udało się połączyć z bazą danych"));
        EXPECT_THAT(text, testing::HasSubstr("IM002"));  // data source name not found
    }
    EXPECT_FALSE(baza.GetPolaczenieAktywne());
}

TEST(DatabaseConnection, DsnWithAttributeSyntaxCannotAddAttributes) {
    TBackOfficeDb db;
    TTarvaBazaDanych baza(29, "1.0.0.0", 0);
    // Without quoting, this would connect to the database named after "Database=".
    EXPECT_THROW(
        baza.PolaczBezOkna(
            "NoSuch;Driver=" + TBackOfficeDb::SqliteDriver() + ";Database=" + db.Path(), "u", true),
        EMException);
    // The refused attempt leaves no active connection behind.
    EXPECT_FALSE(baza.GetPolaczenieAktywne());
}

TEST(DatabaseConnection, ShopIdentifierComesFromKonfig) {
    TBackOfficeDb db;
    db.Exec(
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('Sklep', "
        "'Identyfikator', 'SKLEP-0042')");
    EXPECT_EQ(db.Connect()->GetIdentyfikatorSklepu(), "SKLEP-0042");
    TBackOfficeDb empty;
    // A fresh database without the Konfig row gives an empty identifier.
    EXPECT_EQ(empty.Connect()->GetIdentyfikatorSklepu(), "");
}

TEST(DatabaseConnection, ServerTimeFollowsTheClockAndNeedsAConnection) {
    TBackOfficeDb db;
    auto baza = db.Connect();
    const TDateTime fixed = TdtTools::Encode({2024, 3, 5, 14, 7, 9, 42});
    SetClockForTesting([fixed] { return fixed; });
    // While the override is set, the server time is exactly the fixed moment.
    EXPECT_DOUBLE_EQ(baza->PobierzCzasSerwera(), fixed);
    // An empty function returns to the real clock, before later tests in the process could see the
    // fixed time.
    SetClockForTesting({});
    const TDateTime now = TdtTools::Now();
    // The difference is in days; times 86400 gives seconds, which must be under 5.
    EXPECT_LT(std::fabs(baza->PobierzCzasSerwera() - now) * 86400.0, 5.0);
    baza->Odlacz();
    // After Odlacz, asking for the time raises.
    EXPECT_THROW(baza->PobierzCzasSerwera(), EMException);
}

}  // namespace
