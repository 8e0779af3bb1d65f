// Every period reaches the server once: with the real SQLite driver, the real FTP server
// and a second connection holding the back office while a period's date is committed, with
// sent files the operator keeps beside the files of later passes, and with a server clock
// that ran ahead.

#include <map>
#include <thread>

#include "backoffice/konfig_date.h"
#include "config/password_cipher.h"
#include "export/export_steps.h"
#include "export/run_fixture.h"
#include "platform/instance_home.h"
#include "support/ftp_server.h"

namespace {

using namespace std::chrono_literals;

class ExactlyOnceTest : public RunTest {
protected:
    void TearDown() override {
        SetExportStepHookForTesting({});
        SetInstanceHome({});
        RunTest::TearDown();
    }

    // The back office with sales on 1, 2 and 3 March, exported up to 1 March, today the 4th;
    // the engine sends to the FTP server.
    void StartSending(const std::string& seed = SalesOn({1, 2, 3})) {
        Start(seed, Day(2024, 3, 1));
        SetInstanceHome(db_->Directory());
        config_.Set("FtpHost", ftp_.Host());
        config_.Set("FtpPort", std::to_string(ftp_.Port()));
        config_.Set("FtpUser", ftp_.User());
        config_.Set("FtpHaslo",
                    EncryptPassword(ftp_.Password(), kPasswordKeyText1, kPasswordKeyText2));
        config_.Set("FtpFolder", "./");
        config_.Set("FtpTimeout", "5000");
        config_.Set("UsunPlikiPoEksporcie", "1");
    }

    // One service pass that sends what it exported; raises what Run raises.
    bool Pass(std::chrono::milliseconds commitWait = kKonfigCommitWait) {
        TEksporter engine(wykazy_.get(), &config_, &log_, 0, {}, false);
        engine.SetCommitWait(commitWait);
        return engine.Run();
    }

    // How many data files of each day the server holds (the day of their lines).
    std::map<std::string, int> DaysOnServer() const {
        std::map<std::string, int> days;
        for (const auto& entry : std::filesystem::directory_iterator(ftp_.Root())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".csv")) {
                const std::string text = ReadFile(entry.path().string());
                const std::size_t line = text.find("\r\n") + 2;
                const std::size_t tab = text.find('\t', line);
                ++days[text.substr(tab + 1, 10)];
            }
        }
        return days;
    }

    // How many data lines of each receipt the server holds.
    std::map<std::string, int> ReceiptsOnServer() const {
        std::map<std::string, int> receipts;
        for (const auto& entry : std::filesystem::directory_iterator(ftp_.Root())) {
            if (!entry.path().filename().string().ends_with(".csv")) {
                continue;
            }
            std::istringstream text(ReadFile(entry.path().string()));
            std::string line;
            std::getline(text, line);
            while (std::getline(text, line)) {
                const std::size_t first = line.find('\t');
                const std::size_t second = line.find('\t', first + 1);
                ++receipts[line.substr(second + 1, line.find('\t', second + 1) - second - 1)];
            }
        }
        return receipts;
    }

    // One pass with the server's clock on the day, at 10:00 and a minute later each time
    // (the files' stamps, and so their names, come from it).
    bool PassOn(TDateTime day) {
        SetNow(day + TdtTools::EncodeTime(10, passes_++, 0));
        return Pass();
    }

    std::string Path(const std::string& name) const { return exportDir_ + "/" + name; }

    std::vector<std::string> ServerFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(ftp_.Root())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A connection whose driver waits only briefly for a lock, so that the commit repeats.
    void ShortDriverWait() { baza_->PolaczCiagiem("DSN=" + db_->Dsn() + ";Timeout=300;"); }

    TTestFtpServer ftp_;
    int passes_ = 0;
};

const std::map<std::string, int> kEachDayOnce{
    {"2024-03-01", 1}, {"2024-03-02", 1}, {"2024-03-03", 1}};

// Another writer holds the back office from the moment the second period's files wait for
// their commit. Held past the wait: the period fails, the pass with it (the caller turns the
// exception into a failed pass), nothing of the period is sendable, and the next pass sends
// every day once. Both ways of holding: one lets Konfig be read afterwards (the waiting
// files are removed at once), the other does not (they wait for the next pass to settle).
TEST_F(ExactlyOnceTest, CommitHeldPastTheWaitFailsThePeriodAndTheNextPassSendsItOnce) {
    const char* holds[] = {"begin immediate; insert into Kasa (KasaId) values (99)",
                           "begin exclusive"};
    for (const char* hold : holds) {
        SCOPED_TRACE(hold);
        log_.lines.clear();
        std::filesystem::remove_all(ftp_.Root());
        std::filesystem::create_directories(ftp_.Root());
        StartSending();
        ShortDriverWait();
        std::unique_ptr<TBackOfficeHold> writer;
        int pending = 0;
        SetExportStepHookForTesting([&](std::string_view step) {
            if (step == kStepPending && ++pending == 2) {
                writer = std::make_unique<TBackOfficeHold>(*db_, hold);
            }
        });
        EXPECT_ANY_THROW(Pass(1s));
        SetExportStepHookForTesting({});
        ASSERT_TRUE(writer);
        EXPECT_EQ(log_.CountStartingWith("Nie udało się zapisać nowej daty ostatniego eksportu: "),
                  1);
        writer.reset();

        // The first period is recorded and sendable; of the second nothing is sendable.
        EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 2)));
        EXPECT_EQ(FilesEnding("_tmp"), 2);
        EXPECT_EQ(FilesEnding(".csv-20240303") + FilesEnding(".inf-20240303"),
                  std::string(hold) == "begin exclusive" ? 2 : 0);
        EXPECT_TRUE(ServerFiles().empty());

        log_.lines.clear();
        EXPECT_TRUE(Pass());
        EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
        EXPECT_EQ(DaysOnServer(), kEachDayOnce);
        EXPECT_TRUE(ExportFiles().empty());
        EXPECT_EQ(log_.CountStartingWith("Usunięto pliki okresu niezapisanego w bazie: "),
                  std::string(hold) == "begin exclusive" ? 1 : 0);
        TearDown();
    }
}

// Released within the wait: the commit goes through, and every day is sent once.
TEST_F(ExactlyOnceTest, CommitHeldWithinTheWaitGoesThroughOnce) {
    StartSending();
    ShortDriverWait();
    std::unique_ptr<TBackOfficeHold> writer;
    std::thread release;
    int pending = 0;
    SetExportStepHookForTesting([&](std::string_view step) {
        if (step == kStepPending && ++pending == 2) {
            writer = std::make_unique<TBackOfficeHold>(*db_, "begin exclusive");
            release = std::thread([&writer] {
                std::this_thread::sleep_for(1500ms);
                writer->Release();
            });
        }
    });
    EXPECT_TRUE(Pass(30s));
    if (release.joinable()) {
        release.join();
    }
    ASSERT_TRUE(writer);
    EXPECT_EQ(log_.CountStartingWith("Baza danych zajęta, ponawiam zapis daty ostatniego "
                                     "eksportu"),
              1);
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_EQ(DaysOnServer(), kEachDayOnce);
    EXPECT_TRUE(ExportFiles().empty());
}

// Without packing (the flag missing, as -config leaves it, or 0) and with the sent files
// kept, a later pass neither removes nor sends again the files an earlier pass sent; nor
// does one with packing switched on meanwhile.
TEST_F(ExactlyOnceTest, SentFilesTheOperatorKeepsSurviveLaterPasses) {
    struct Case {
        const char* packing;  // nullptr: missing
        const char* laterPacking;
    };
    const Case cases[] = {{nullptr, nullptr}, {"0", "0"}, {nullptr, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.packing ? c.packing : "missing") + " then " +
                     (c.laterPacking ? c.laterPacking : "missing"));
        std::filesystem::remove_all(ftp_.Root());
        std::filesystem::create_directories(ftp_.Root());
        log_.lines.clear();
        StartSending();
        config_.Set("UsunPlikiPoEksporcie", "0");
        const auto setPacking = [this](const char* value) {
            if (value) {
                config_.Set("Archiwizacja", value);
            } else {
                config_.Parameters.erase("Archiwizacja");
            }
        };
        // The first pass sends 1 March, and keeps its two files under their final names.
        setPacking(c.packing);
        SetNow(Day(2024, 3, 2) + TdtTools::EncodeTime(10, 0, 0));
        ASSERT_TRUE(Pass());
        const std::vector<std::string> firstSent = ExportFiles();
        ASSERT_EQ(firstSent.size(), 2u);
        EXPECT_EQ(FilesEnding(".csv"), 1);
        EXPECT_EQ(FilesEnding(".inf"), 1);
        EXPECT_EQ(ServerFiles(), firstSent);

        // The second sends 2 and 3 March and leaves the first pass's files alone.
        setPacking(c.laterPacking);
        SetNow(Day(2024, 3, 4) + TdtTools::EncodeTime(10, 0, 0));
        log_.lines.clear();
        ASSERT_TRUE(Pass());
        for (const std::string& name : firstSent) {
            EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;
            EXPECT_EQ(log_.CountStartingWith("Wysyłam plik: " + Path(name)), 0) << name;
        }
        EXPECT_EQ(log_.CountStartingWith("Usunięto pozostałość"), 0);
        EXPECT_EQ(log_.CountStartingWith("Usunięto pliki okresu"), 0);
        const bool packedLater = c.laterPacking != nullptr && std::string(c.laterPacking) == "1";
        EXPECT_EQ(ExportFiles().size(), packedLater ? 4u : 6u);
        EXPECT_EQ(ServerFiles(), ExportFiles());
        const std::map<std::string, int> onlyTheFirstUnpacked{{"2024-03-01", 1}};
        EXPECT_EQ(DaysOnServer(), packedLater ? onlyTheFirstUnpacked : kEachDayOnce);
        TearDown();
    }
}

// A receipt of one item booked on `day` (YYYY-MM-DD) at `time`.
std::string ReceiptOn(int id, const std::string& day, const std::string& time = "12:00:00") {
    const std::string number = std::to_string(id);
    return "insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Gotowka) values (" + number +
           ", 1, '" + day + " " + time + "', '" + day + "', 1);" +
           "insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values (" + number +
           ", 1, 1, 1, 1);";
}

// A pass with the clock a year ahead records no empty day: the last export date stays at
// the end of the newest booked day. With the clock put right, a sale of the next real day
// reaches the server once. So does it when an earlier version had recorded the year ahead
// (20250308000000000): the first pass after the correction moves the date back to the end
// of the newest booked day.
TEST_F(ExactlyOnceTest, AClockAYearAheadLosesNoSale) {
    const std::map<std::string, int> eachReceiptOnce{{"1", 1}, {"2", 1}, {"3", 1}, {"9", 1}};
    for (const bool recordedAhead : {false, true}) {
        SCOPED_TRACE(recordedAhead ? "a year ahead recorded before" : "passes of this version");
        std::filesystem::remove_all(ftp_.Root());
        std::filesystem::create_directories(ftp_.Root());
        log_.lines.clear();
        StartSending();
        EXPECT_TRUE(PassOn(Day(2024, 3, 8)));
        EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
        EXPECT_TRUE(log_.Has(FINE,
                             "Przedziały od 2024-03-04 do 2024-03-07 nie mają jeszcze "
                             "sprzedaży: zostają na następny przebieg"));
        EXPECT_TRUE(PassOn(Day(2025, 3, 8)));
        EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
        if (recordedAhead) {
            db_->Exec("update Konfig set ParWartosc = '20250308000000000'");
            log_.lines.clear();
            EXPECT_TRUE(PassOn(Day(2024, 3, 8)));
            EXPECT_TRUE(log_.Has(WARNING,
                                 "Data ostatniego eksportu w bazie (2025-03-08) jest "
                                 "późniejsza niż dzisiejsza data serwera (2024-03-08): "
                                 "zegar był przestawiony do przodu albo jest cofnięty"));
            EXPECT_TRUE(log_.Has(WARNING,
                                 "Cofam datę ostatniego eksportu do 2024-03-04 (koniec "
                                 "ostatniego dnia ze sprzedażą) i eksportuję od tego "
                                 "dnia"));
            EXPECT_EQ(log_.CountStartingWith("Sprzedaże z dnia"), 0);
            EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
        }

        db_->Exec(ReceiptOn(9, "2024-03-09"));
        log_.lines.clear();
        EXPECT_TRUE(PassOn(Day(2024, 3, 10)));
        EXPECT_EQ(log_.CountStartingWith("Data ostatniego eksportu w bazie"), 0);
        EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 10)));
        EXPECT_EQ(ReceiptsOnServer(), eachReceiptOnce);
        TearDown();
    }
}

// The clock jumps a year ahead during 4 March: a pass sends what 4 March holds so far. Put
// right the same day, the next pass moves the date back to 4 March and names the day, which
// then reaches the server a second time with the sales booked after the correction; every
// other sale once.
TEST_F(ExactlyOnceTest, TheDayTheClockJumpedIsTheOnlyOneSentAgain) {
    StartSending(SalesOn({1, 2, 3}) + ReceiptOn(4, "2024-03-04", "09:00:00"));
    EXPECT_TRUE(PassOn(Day(2024, 3, 4)));
    EXPECT_TRUE(PassOn(Day(2025, 3, 5)));
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 5)));
    EXPECT_EQ(ReceiptsOnServer(),
              (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}));

    log_.lines.clear();
    SetNow(Day(2024, 3, 4) + TdtTools::EncodeTime(16, 0, 0));
    EXPECT_TRUE(Pass());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_TRUE(log_.Has(WARNING,
                         "Data ostatniego eksportu w bazie (2024-03-05) jest późniejsza "
                         "niż dzisiejsza data serwera (2024-03-04): zegar był "
                         "przestawiony do przodu albo jest cofnięty"));
    EXPECT_TRUE(log_.Has(WARNING,
                         "Sprzedaże z dnia 2024-03-04 mogły już zostać wysłane: ten dzień "
                         "może dotrzeć do odbiorcy drugi raz"));

    db_->Exec(ReceiptOn(40, "2024-03-04", "17:00:00") + ReceiptOn(5, "2024-03-05"));
    log_.lines.clear();
    EXPECT_TRUE(PassOn(Day(2024, 3, 6)));
    EXPECT_EQ(log_.CountStartingWith("Data ostatniego eksportu w bazie"), 0);
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 6)));
    EXPECT_EQ(
        ReceiptsOnServer(),
        (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 2}, {"40", 1}, {"5", 1}}));
}

// Days after the last one with a sale are looked at again: a receipt a till hands in late
// for such a day is sent, and the empty day before it gives no file.
TEST_F(ExactlyOnceTest, ALateReceiptForAnEmptyLastDayIsSent) {
    StartSending();
    EXPECT_TRUE(PassOn(Day(2024, 3, 6)));
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    const std::vector<std::string> sent = ServerFiles();
    EXPECT_TRUE(PassOn(Day(2024, 3, 6)));
    EXPECT_EQ(ServerFiles(), sent);

    db_->Exec(ReceiptOn(5, "2024-03-05"));
    EXPECT_TRUE(PassOn(Day(2024, 3, 6)));
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 6)));
    EXPECT_EQ(ServerFiles().size(), sent.size() + 2);
    EXPECT_EQ(ReceiptsOnServer(),
              (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"5", 1}}));
}

}  // namespace
