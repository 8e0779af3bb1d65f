/*
 * Tests ReadKonfigDate, WriteKonfigDate and CommitKonfigDate, which keep a date in the Konfig
 * table under a group and a name. Index -1 uses the bare name and index 2 the name with "_2"
 * appended. A value is stored as 17 digits, from year to milliseconds, in a single row. A write
 * deletes the old rows before inserting, and either joins the caller's open transaction or runs in
 * one of its own. CommitKonfigDate also retries while another connection holds the database, up to
 * a time limit, and RecordingLog captures what is logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backoffice/konfig_date.h"
#include "platform/exceptions.h"
#include "support/backoffice_db.h"

namespace {

struct RecordingLog : TLogSink {
    // Keeps every line with its level, in order, so tests can check the first and the last.
    void Write(int level, const std::string& text) override { lines.push_back({level, text}); }
    // The level is ignored, so every line is kept whatever the threshold.
    void SetLevel(int) override {}
    std::vector<std::pair<int, std::string>> lines;
};

class KonfigDate : public testing::Test {
protected:
    KonfigDate() : baza(db.Connect()), biblioteki(29), wykazy(nullptr, &biblioteki, baza.get()) {}

    std::string Rows(const std::string& group, const std::string& name) {
        // Each value is followed by ";", so "x;" means exactly one row and "" means none; rows
        // come in insertion order.
        std::string text;
        for (const auto& row : db.Rows("select ParWartosc from Konfig where ParGrupa = '" + group +
                                       "' and ParNazwa = '" + name + "' order by rowid")) {
            text += row[0] + ";";
        }
        return text;
    }

    TBackOfficeDb db;
    std::unique_ptr<TTarvaBazaDanych> baza;
    TTarvaBiblioteki biblioteki;
    TDmTarvaWDWykazy wykazy;
    RecordingLog log;
};

TEST_F(KonfigDate, AbsentRowReadsZero) {
    db.Exec(
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('BrovikKonfig', "
        "'Eksport_0', '20240305000000000')");
    // The row is stored under Eksport_0, but index -1 reads Eksport, and a missing row reads 0.0
    // rather than raising.
    EXPECT_EQ(ReadKonfigDate(wykazy, "BrovikKonfig", "Eksport", -1), 0.0);
    EXPECT_EQ(ReadKonfigDate(wykazy, "Inna", "Eksport", 0), 0.0);
}

TEST_F(KonfigDate, WriteThenReadKeepsTheFullValueInOneRow) {
    const TDateTime value = TdtTools::Encode({2024, 3, 5, 14, 7, 9, 42});
    WriteKonfigDate(wykazy, &log, value, "BrovikKonfig", "Eksport", -1);
    // 17 digits: 2024, 03, 05, 14, 07, 09, then 042 milliseconds.
    EXPECT_EQ(Rows("BrovikKonfig", "Eksport"), "20240305140709042;");
    EXPECT_DOUBLE_EQ(ReadKonfigDate(wykazy, "BrovikKonfig", "Eksport", -1), value);
    // The write opened and committed a transaction of its own, so none is left open.
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    EXPECT_THAT(log.lines, testing::ElementsAre(std::make_pair(
                               int{FINEST}, std::string("Zapisano czas ostatniego eksportu: "
                                                        "20240305140709042"))));

    // An index names its own row.
    WriteKonfigDate(wykazy, nullptr, TdtTools::EncodeDate(2024, 3, 6), "BrovikKonfig", "Eksport",
                    2);
    EXPECT_EQ(Rows("BrovikKonfig", "Eksport_2"), "20240306000000000;");
    EXPECT_DOUBLE_EQ(ReadKonfigDate(wykazy, "BrovikKonfig", "Eksport", 2),
                     TdtTools::EncodeDate(2024, 3, 6));
    // Writing index 2 leaves the bare row untouched.
    EXPECT_DOUBLE_EQ(ReadKonfigDate(wykazy, "BrovikKonfig", "Eksport", -1), value);
}

TEST_F(KonfigDate, SeveralRowsReadTheFirstAndAWriteLeavesOne) {
    db.Exec(
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values "
        "('BrovikKonfig', 'Eksport', '20240301000000000'),"
        "('BrovikKonfig', 'Eksport', '20240302000000000'),"
        "('Grupa ''z'' cudzysłowem', 'Eksport', '20240303')");
    // Of the two rows for one key, the first inserted is read.
    EXPECT_DOUBLE_EQ(ReadKonfigDate(wykazy, "BrovikKonfig", "Eksport", -1),
                     TdtTools::EncodeDate(2024, 3, 1));
    // The group with quotes is found, and its stored value of only 8 digits still reads as a date.
    EXPECT_DOUBLE_EQ(ReadKonfigDate(wykazy, "Grupa 'z' cudzysłowem", "Eksport", -1),
                     TdtTools::EncodeDate(2024, 3, 3));
    WriteKonfigDate(wykazy, nullptr, TdtTools::EncodeDate(2024, 3, 10), "BrovikKonfig", "Eksport",
                    -1);
    EXPECT_EQ(Rows("BrovikKonfig", "Eksport"), "20240310000000000;");
    // Both old rows were replaced by one, and the other group's row remains, making two.
    EXPECT_EQ(db.Value("select count(*) from Konfig"), "2");
}

TEST_F(KonfigDate, StoredTextThatIsNoDateRaises) {
    // Free text, a date with dashes and six digits all fail to parse, unlike the eight digits
    // accepted above.
    for (const char* stored : {"wczoraj", "2024-03-05", "202403"}) {
        SCOPED_TRACE(stored);
        db.Exec("delete from Konfig");
        db.Exec(std::string("insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values "
                            "('BrovikKonfig', 'Eksport', '") +
                stored + "')");
        EXPECT_THROW(ReadKonfigDate(wykazy, "BrovikKonfig", "Eksport", -1), EMException);
    }
}

TEST_F(KonfigDate, WriteInsideTheCallersTransactionLeavesItOpen) {
    baza->StartTransakcji();
    baza->ExecSQL("insert into Kasa (KasaId) values (1)");
    WriteKonfigDate(wykazy, &log, TdtTools::EncodeDate(2024, 3, 5), "BrovikKonfig", "Eksport", -1);
    // A write inside the caller's transaction neither commits it nor ends it.
    EXPECT_TRUE(baza->GetCzyWTransakcji());
    baza->WycofTransakcji();  // the caller's decision takes the row with it
    EXPECT_EQ(Rows("BrovikKonfig", "Eksport"), "");
    // Rolling back drops both the caller's row and the date.
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "0");
}

TEST_F(KonfigDate, FailedWriteRollsBackItsOwnTransactionOnly) {
    WriteKonfigDate(wykazy, nullptr, TdtTools::EncodeDate(2024, 3, 1), "BrovikKonfig", "Eksport",
                    -1);
    // The insert fails after the delete has run: the delete must be undone.
    db.Exec(
        "create trigger NoInsert before insert on Konfig begin "
        "select raise(abort, 'zapis zablokowany'); end");
    try {
        WriteKonfigDate(wykazy, &log, TdtTools::EncodeDate(2024, 3, 2), "BrovikKonfig", "Eksport",
                        -1);
        FAIL() << "the write did not raise";
    } catch (const EMException& error) {
        EXPECT_THAT(ExceptionText(&error), testing::HasSubstr("zapis zablokowany"));
    }
    // Its own transaction was rolled back, so the delete is undone and the old row remains.
    EXPECT_FALSE(baza->GetCzyWTransakcji());
    EXPECT_EQ(Rows("BrovikKonfig", "Eksport"), "20240301000000000;");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(),
              std::make_pair(int{SEVERE},
                             std::string("Nie udało się zapisać nowej daty ostatniego eksportu")));

    // Inside the caller's transaction the failure leaves the transaction to the caller.
    baza->StartTransakcji();
    baza->ExecSQL("insert into Kasa (KasaId) values (7)");
    EXPECT_THROW(WriteKonfigDate(wykazy, nullptr, TdtTools::EncodeDate(2024, 3, 2), "BrovikKonfig",
                                 "Eksport", -1),
                 EMException);
    // Here the failure does not roll back and leaves the transaction to the caller; committing
    // keeps the Kasa row.
    EXPECT_TRUE(baza->GetCzyWTransakcji());
    baza->KoniecTransakcji();
    EXPECT_EQ(db.Value("select count(*) from Kasa"), "1");
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The commit waits while another writer holds the back office: it goes through once the
// writer lets go within the wait, and fails, leaving the row as it was, when the writer holds
// on past the wait. Both ways of holding: every lock at once, and an open write.
TEST_F(KonfigDate, CommitWaitsForABusyBackOfficeUpToItsLimit) {
    // The driver's own wait for a lock, short, so that the attempts are repeated.
    baza->PolaczCiagiem("DSN=" + db.Dsn() + ";Timeout=300;");
    const char* holds[] = {"begin exclusive",
                           "begin immediate; insert into Kasa (KasaId) values (99)"};
    for (const char* hold : holds) {
        SCOPED_TRACE(hold);
        db.Exec("delete from Konfig; delete from Kasa");
        // Without a limit argument the default is used; the database is free at this point.
        CommitKonfigDate(wykazy, nullptr, TdtTools::EncodeDate(2024, 3, 1), "BrovikKonfig",
                         "Eksport", -1);
        log.lines.clear();
        {
            TBackOfficeHold writer(db, hold);
            // The thread lets go after 1.5 s, well inside the 20 s limit given to the commit.
            std::thread release([&writer] {
                std::this_thread::sleep_for(1500ms);
                writer.Release();
            });
            const auto started = Clock::now();
            EXPECT_NO_THROW(CommitKonfigDate(wykazy, &log, TdtTools::EncodeDate(2024, 3, 2),
                                             "BrovikKonfig", "Eksport", -1, 20s));
            const auto took = Clock::now() - started;
            // Joined before the block ends, because the lambda refers to writer, and destroying a
            // joinable std::thread ends the program.
            release.join();
            // 1400ms leaves 100 ms of slack under the 1.5 s hold for timer differences; the upper
            // bound shows the commit did not run to its limit.
            EXPECT_GE(took, 1400ms);
            EXPECT_LT(took, 10s);
        }
        EXPECT_EQ(Rows("BrovikKonfig", "Eksport"), "20240302000000000;");
        EXPECT_FALSE(baza->GetCzyWTransakcji());
        EXPECT_THAT(log.lines, testing::Contains(std::make_pair(
                                   int{FINEST}, std::string("Zapisano czas ostatniego eksportu: "
                                                            "20240302000000000"))));
        // The INFO line comes last, after the FINEST line about the stored value.
        EXPECT_EQ(log.lines.back().first, INFO);
        EXPECT_THAT(log.lines.back().second,
                    testing::AllOf(testing::StartsWith("Zapisano datę ostatniego eksportu za "),
                                   testing::EndsWith(". razem")));

        log.lines.clear();
        {
            TBackOfficeHold writer(db, hold);
            const auto started = Clock::now();
            // Nobody releases this hold, so the 1.5 s limit runs out; the elapsed time must be
            // close to it and well under 5 s.
            EXPECT_THROW(CommitKonfigDate(wykazy, &log, TdtTools::EncodeDate(2024, 3, 3),
                                          "BrovikKonfig", "Eksport", -1, 1500ms),
                         EMException);
            const auto took = Clock::now() - started;
            EXPECT_GE(took, 1400ms);
            EXPECT_LT(took, 5s);
            // The failed commit leaves no transaction behind, and the row below still holds 2
            // March.
            EXPECT_FALSE(baza->GetCzyWTransakcji());
        }
        EXPECT_EQ(Rows("BrovikKonfig", "Eksport"), "20240302000000000;");
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back().first, SEVERE);
        // First comes a WARNING that the database is busy, last the SEVERE failure.
        EXPECT_EQ(log.lines.front().first, WARNING);
        EXPECT_THAT(log.lines.front().second,
                    testing::StartsWith("Baza danych zajęta, ponawiam zapis daty ostatniego "
                                        "eksportu (najdłużej "));
        EXPECT_THAT(log.lines.back().second,
                    testing::StartsWith("Nie udało się zapisać nowej daty ostatniego eksportu: "));

        // Free again, the connection commits at once.
        const auto started = Clock::now();
        // This commit succeeds within a second, which needs the hold to have ended with its block.
        CommitKonfigDate(wykazy, nullptr, TdtTools::EncodeDate(2024, 3, 4), "BrovikKonfig",
                         "Eksport", -1, 1500ms);
        EXPECT_LT(Clock::now() - started, 1s);
        EXPECT_EQ(Rows("BrovikKonfig", "Eksport"), "20240304000000000;");
    }
}

}  // namespace
