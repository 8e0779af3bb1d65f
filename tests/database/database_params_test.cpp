// Values of a statement's placeholders: on the real SQLite driver, bound or written in by the
// database layer, they select, insert and name the statement exactly as the literals written
// in their place did.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "database/database_dialect.h"
#include "platform/exceptions.h"
#include "support/backoffice_db.h"

namespace {

using testing::HasSubstr;

TEST(StatementWithValues, WritesEachValueAsTheLiteralItStandsFor) {
    const TDateTime moment = TdtTools::EncodeDate(2024, 3, 5) + TdtTools::EncodeTime(9, 4, 7, 600);
    const TMParams values = {TMParam::Text("O'Brien"), TMParam::Integer(-42),
                             TMParam::DateTime(moment)};
    const struct {
        const char* statement;
        const char* shown;
    } cases[] = {
        {"select ? , ?, ?", "select 'O''Brien' , -42, {ts '2024-03-05 09:04:07'}"},
        {"where a = '?' and b = ? -- ?\n and [c?] = ?",
         "where a = '?' and b = 'O''Brien' -- ?\n and [c?] = -42"},
        {"select ?, ?, ?, ?", "select 'O''Brien', -42, {ts '2024-03-05 09:04:07'}, ?"},
        {"select 1", "select 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatementWithValues(c.statement, values), c.shown) << c.statement;
    }
    EXPECT_EQ(SqliteTimestampText("2024-03-05 00:00:00"), "2024-03-05");
    EXPECT_EQ(SqliteTimestampText("2024-03-05 00:00:01"), "2024-03-05 00:00:01");
}

class BoundValues : public testing::Test {
protected:
    BoundValues() {
        // Bookings in every form a back office may hold, at and around the boundaries.
        db.Exec(
            "insert into Paragon (ParId, TypPar, Aktywny, Zmiana, Brutto) values "
            "(1, 0, 1, '2024-01-02', 1.5), (2, 0, 1, '2024-01-02 00:00:00', 1.5),"
            "(3, 0, 1, '2024-01-02 00:00:00.000', 1.5), (4, 0, 1, '2024-01-01 23:59:59.999', 1.5),"
            "(5, 0, 1, '2024-01-02 23:59:59', 1.5), (6, 0, 1, '2024-01-03', 1.5),"
            "(7, 0, 1, '2024-01-03 00:00:00', 1.5), (8, 0, 1, '2024-01-02T10:00:00', 1.5),"
            "(9, 0, 1, '2024-01-02 12:30:00', 1.5), (10, 0, 1, '2024-01-02 12:30:00.000', 1.5),"
            "(11, 0, 1, '2024-01-02 12:29:59', 1.5), (12, 0, 1, '2024-01-02 12:30', 1.5);"
            "create table Wybrane (ParId integer);");
        baza = db.Connect();
    }

    // The receipts of the period as a statement bound to its values selects them: copied by
    // the database into a table of their own.
    std::string Bound(const std::string& condition, const TMParams& params) {
        db.Exec("delete from Wybrane");
        baza->ExecSQL("insert into Wybrane select ParId from Paragon where " + condition, params);
        std::string ids;
        for (const auto& row : db.Rows("select ParId from Wybrane order by ParId")) {
            ids += row[0] + " ";
        }
        return ids;
    }

    // The receipts of the period read through a query (for SQLite its values are written
    // in), with a floating-point column so that the statement is also run again in the form
    // that reads every digit.
    std::string Selected(const std::string& condition, const TMParams& params) {
        TKMQuery query;
        baza->PowiazQuery(query);
        query.GetSQL() = "select ParId, Brutto from Paragon where TypPar in (0, 1) and " +
                         condition + " order by ParId";
        query.GetParams() = params;
        std::string ids;
        for (query.Open(); !query.Eof(); query.Next()) {
            ids += std::to_string(query.FieldByName("ParId")->GetAsInteger()) + " ";
        }
        return ids;
    }

    TBackOfficeDb db;
    std::unique_ptr<TTarvaBazaDanych> baza;
};

// A period's start and end select the same rows bound (and written in by the layer) as they
// did written as literals, also right at the boundaries and for periods that start or end
// within a day.
TEST_F(BoundValues, PeriodBoundariesSelectTheRowsTheirLiteralsSelected) {
    const TDateTime day2 = TdtTools::EncodeDate(2024, 1, 2);
    const TDateTime halfPast = day2 + TdtTools::EncodeTime(12, 30, 0);
    const struct {
        TDateTime from;
        TDateTime to;
        const char* ids;
    } periods[] = {
        {day2, day2 + 1, "1 2 3 5 8 9 10 11 12 "},
        {halfPast, day2 + 1, "5 8 9 10 "},
        {day2 - 1, halfPast, "1 2 3 4 11 12 "},
        {day2 + 1, day2 + 2, "6 7 "},
    };
    for (const auto& p : periods) {
        SCOPED_TRACE(TdtTools::ToDBField(p.from) + " .. " + TdtTools::ToDBField(p.to));
        const std::string literal = Selected("Zmiana >= " + TdtTools::ToDBField(p.from) +
                                                 " and Zmiana < " + TdtTools::ToDBField(p.to),
                                             {});
        EXPECT_EQ(literal, p.ids);
        const TMParams bounds = {TMParam::DateTime(p.from), TMParam::DateTime(p.to)};
        EXPECT_EQ(Bound("Zmiana >= ? and Zmiana < ?", bounds), literal);
        EXPECT_EQ(Selected("Zmiana >= ? and Zmiana < ?", bounds), literal);
    }
}

// Texts go in whole (quotes, Polish letters), numbers as numbers; a statement that fails is
// named with its values written in, as it was when they were part of its text.
TEST_F(BoundValues, TextsAndNumbersGoInAsTheirLiteralsAndMessagesShowThem) {
    const std::string group = "Grupa 'ż' \"x\" ?";
    baza->ExecSQL("insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values (?, ?, ?)",
                  {TMParam::Text(group), TMParam::Text(""), TMParam::Integer(20240102030405006)});
    EXPECT_EQ(db.Rows("select ParGrupa, ParNazwa, ParWartosc, typeof(ParWartosc) from Konfig "
                      "where ParNazwa = ''"),
              (std::vector<std::vector<std::string>>{{group, "", "20240102030405006", "text"}}));
    EXPECT_EQ(Bound("ParId = ?", {TMParam::Integer(9)}), "9 ");
    EXPECT_EQ(Selected("ParId = ? or ParId = ?", {TMParam::Integer(9), TMParam::Text("10")}),
              "9 10 ");

    try {
        baza->ExecSQL("insert into BrakTabeli values (?, ?)",
                      {TMParam::Text("a'b"), TMParam::DateTime(TdtTools::EncodeDate(2024, 1, 2))});
        ADD_FAILURE() << "the statement ran";
    } catch (const EMException& e) {
        EXPECT_THAT(ExceptionText(&e),
                    HasSubstr("Błąd wykonania polecenia SQL: insert into BrakTabeli values "
                              "('a''b', '2024-01-02')"));
    }
}

}  // namespace
