// Waits on a SQL Server that stops answering, through FreeTDS (tdsodbc) against the
// stand-in TDS server on 127.0.0.1: every wait ends at its limit, and a cancel from
// another thread ends a statement the server confirms cancelled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "database/database.h"
#include "platform/exceptions.h"
#include "support/servers/child_process.h"
#include "support/servers/tds_stand_in.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kUser[] = "kierownik";

TDatabaseLimits Limits(int seconds) {
    const std::chrono::seconds limit(seconds);
    return {limit, limit, limit};
}

class TdsWaitTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::ifstream(kFreeTdsDriver).good()) << "tdsodbc is not installed";
    }
};

// Where the server goes silent (at the login, the first statement, the second row of a
// result) decides what the connection waited for; the wait ends
// within twice its limit (the driver's wait, then its wait for the cancel to be
// confirmed), as one EDatabaseWait that names the connection, and the connection is
// given up.
TEST_F(TdsWaitTest, EveryWaitEndsAtItsLimitNamingTheConnectionAndWhatItAwaited) {
    struct TCase {
        std::vector<std::string> Mode;
        std::string Awaited;
    };
    const TCase cases[] = {
        {{"--mode", "silent"}, "czekano na: logowanie"},
        {{"--mode", "stall", "--on", "Konfig"},
         "czekano na: wynik polecenia select ParWartosc from Konfig where ParGrupa = 'Sklep'"},
        {{"--mode", "partial", "--on", "from Towar"},
         "czekano na: wiersze wyniku polecenia select TowId, Nazwa from Towar"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode[1]);
        TTdsStandIn server(c.Mode);
        TTarvaBazaDanych baza(29, "1.0.0.0", 0);
        baza.SetLimits(Limits(2));
        const auto start = Clock::now();
        try {
            baza.PolaczBezOkna("OstrelTds", kUser, true, "haslo");
            TKMQuery query;
            baza.PowiazQuery(query);
            query.GetSQL().SetText("select TowId, Nazwa from Towar");
            for (query.Open(); !query.Eof(); query.Next()) {
            }
            ADD_FAILURE() << "all rows read";
        } catch (const EDatabaseWait& wait) {
            EXPECT_EQ(wait.Reason(), EDatabaseWait::TReason::LimitReached);
            const std::string text = ExceptionText(&wait);
            EXPECT_THAT(text, HasSubstr("Baza danych nie odpowiedziała w ciągu 2 s (połączenie: "
                                        "OstrelTds, użytkownik: kierownik)"));
            EXPECT_THAT(text, HasSubstr(c.Awaited));
        }
        EXPECT_LT(Clock::now() - start, 7s);
        EXPECT_FALSE(baza.GetPolaczenieAktywne());
        EXPECT_FALSE(DatabaseWaitDeadline().has_value());
    }
}

// Values reach SQL Server apart from the statement's text, as a call with its placeholders'
// values (not a batch with them written in): texts as texts, moments as timestamps, whole
// numbers as numbers.
TEST_F(TdsWaitTest, BoundValuesGoApartFromTheStatementText) {
    TTdsStandIn server({});
    TTarvaBazaDanych baza(29, "1.0.0.0", 0);
    baza.PolaczBezOkna("OstrelTds", kUser, true, "haslo");
    const std::string output = server.Output();
    EXPECT_THAT(output, HasSubstr("select ParWartosc from Konfig where ParGrupa = @P1 and "
                                  "ParNazwa = @P2"));
    EXPECT_THAT(output, HasSubstr("Sklep Identyfikator"));
    EXPECT_THAT(output, Not(HasSubstr("'Sklep'")));
    TKMQuery query;
    baza.PowiazQuery(query);
    query.GetSQL().SetText("select KasaId from Paragon where Zmiana >= ? and KasaId = ?");
    query.GetParams() = {TMParam::DateTime(TdtTools::EncodeDate(2024, 3, 5)), TMParam::Integer(7)};
    EXPECT_THROW(query.Open(), EMException);
    EXPECT_THAT(server.Output(), HasSubstr("select KasaId from Paragon where Zmiana >= @P1 and "
                                           "KasaId = @P2"));
    EXPECT_THAT(server.Output(), testing::ContainsRegex("@P1 DATETIME2?,@P2 BIGINT"));
}

TEST_F(TdsWaitTest, SessionWaitsForALockOnlyAsLongAsItsLimit) {
    TTdsStandIn server({});
    TTarvaBazaDanych baza(29, "1.0.0.0", 0);
    baza.SetLimits(Limits(7));
    baza.PolaczBezOkna("OstrelTds", kUser, true, "haslo");
    EXPECT_TRUE(baza.GetPolaczenieAktywne());
    EXPECT_THAT(server.Output(), HasSubstr("STATEMENT SET LOCK_TIMEOUT 7000\n"));
}

// A statement waiting on the server (the first rows, or the next rows on the read-ahead
// thread) is cancelled from another thread. A server that confirms the cancel ends the
// wait at once; one that says nothing keeps the driver waiting to the limit.
TEST_F(TdsWaitTest, CancelFromAnotherThreadEndsAStatementTheServerConfirmsCancelled) {
    struct TCase {
        std::string Mode;
        bool Confirms;
        bool ReadAhead;
    };
    for (const TCase& c : {TCase{"stall", true, false}, TCase{"partial", true, true},
                           TCase{"stall", false, false}}) {
        SCOPED_TRACE(c.Mode + (c.Confirms ? ", confirmed" : ", not confirmed"));
        std::vector<std::string> mode{"--mode", c.Mode, "--on", "from Towar"};
        if (c.Confirms) {
            mode.push_back("--confirm-cancel");
        }
        TTdsStandIn server(mode);
        TTarvaBazaDanych baza(29, "1.0.0.0", 0);
        baza.SetLimits(Limits(3));
        baza.PolaczBezOkna("OstrelTds", kUser, true, "haslo");
        std::thread stopper([] {
            const auto until = Clock::now() + 5s;
            while (!DatabaseWaitDeadline() && Clock::now() < until) {
                std::this_thread::sleep_for(10ms);
            }
            std::this_thread::sleep_for(200ms);
            CancelDatabaseWaits();
        });
        const auto start = Clock::now();
        try {
            TKMQuery query;
            baza.PowiazQuery(query);
            query.SetReadAhead(c.ReadAhead);
            query.GetSQL().SetText("select TowId from Towar");
            query.Open();
            // The rows that came before the silence are read.
            EXPECT_TRUE(c.ReadAhead);
            EXPECT_EQ(query.FieldByName("ParWartosc")->GetAsString(), "pierwszy");
            query.Next();
            ADD_FAILURE() << "no cancel";
        } catch (const EDatabaseWait& wait) {
            EXPECT_EQ(wait.Reason(), EDatabaseWait::TReason::Cancelled);
            EXPECT_THAT(ExceptionText(&wait),
                        HasSubstr("Przerwano oczekiwanie na bazę danych (połączenie: OstrelTds, "
                                  "użytkownik: kierownik); czekano na: "));
        }
        const auto took = Clock::now() - start;
        stopper.join();
        if (c.Confirms) {
            EXPECT_LT(took, 2s);
            EXPECT_THAT(server.Output(), HasSubstr("CANCELLED"));
        } else {
            EXPECT_GT(took, 2s);
            EXPECT_LT(took, 8s);
        }
    }
}

}  // namespace
