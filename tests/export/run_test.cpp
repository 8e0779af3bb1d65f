/*
 * End-to-end runs of the export engine against seeded databases on the fixed clock of RunTest.
 * Each test gets an engine from Engine(), calls Run() and checks what it left behind. That covers
 * the last export date in Konfig, the export files still waiting under their _tmp suffixes, what
 * each upload call was given, and the log lines. Tests that loop over cases call TearDown() after
 * each one, so the next Start() opens a fresh database.
 */
#include "export/run_fixture.h"

namespace {

TEST_F(RunTest, PeriodWithoutSalesStillAdvancesTheLastExportDate) {
    // The last export is 1 March, with sales on 1 and 3 March. The empty 2 March still counts as a
    // period: it leaves no files, yet Konfig passes it. So two .csv_tmp and two .inf_tmp files
    // remain and the date reaches 4 March.
    Start(SalesOn({1, 3}), Day(2024, 3, 1));
    auto& engine = Engine();
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_EQ(FilesEnding(".csv_tmp"), 2);
    EXPECT_EQ(FilesEnding(".inf_tmp"), 2);
    // The log shows a period by its first and last day, so the period from 2 to 3 March prints as
    // "2024-03-02 - 2024-03-02".
    EXPECT_TRUE(log_.Has(FINE, "Dodano przedział do wysyłki: 2024-03-02 - 2024-03-02"));
    EXPECT_TRUE(log_.Has(FINEST, "Zapisano czas ostatniego eksportu: " + Stored(Day(2024, 3, 3))));
}

// The last export date goes up to the end of the newest day with a receipt or document the
// export takes (the days after it stay for a later pass), and no further.
TEST_F(RunTest, TheLastExportDateStopsAtTheNewestBookedDay) {
    const std::string document =
        "insert into Dok (DokId, TypDok, Data, Zmiana) values (1, 21, '2024-03-02', "
        "'2024-03-02');";
    // With a sale on 1 March and today 4 March, an active TypDok 21 document on 2 March moves the
    // recorded date to the end of 2 March. An inactive document, or one with Opcja1 set, does not.
    // A receipt with TypPar 1 still counts, while TypPar 2 removes the only sale, so Konfig keeps
    // 1 March.
    const std::pair<std::string, TDateTime> cases[] = {
        {"", Day(2024, 3, 2)},
        {document, Day(2024, 3, 3)},
        {document + "update Dok set Aktywny = 0;", Day(2024, 3, 2)},
        {document + "update Dok set Opcja1 = 1;", Day(2024, 3, 2)},
        {"update Paragon set TypPar = 1;", Day(2024, 3, 2)},
        {"update Paragon set TypPar = 2;", Day(2024, 3, 1)},
    };
    for (const auto& [change, recorded] : cases) {
        SCOPED_TRACE(change);
        Start(SalesOn({1}) + change, Day(2024, 3, 1));
        EXPECT_TRUE(Engine().Run());
        EXPECT_EQ(KonfigExport(), Stored(recorded));
        // Closes this case's database so the next Start() begins fresh.
        TearDown();
    }
}

TEST_F(RunTest, SendFromDateRaisesTheStartOnly) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 2));
    // The third argument is a send-from date. 3 March lies after the stored 2 March, so the run
    // starts there and logs a single period.
    auto& later = Engine({}, false, Day(2024, 3, 3));
    EXPECT_TRUE(later.Run());
    EXPECT_EQ(log_.CountStartingWith("Dodano przedział do wysyłki: "), 1);
    EXPECT_TRUE(log_.Has(FINE, "Dodano przedział do wysyłki: 2024-03-03 - 2024-03-03"));

    db_->Exec("update Konfig set ParWartosc = '" + Stored(Day(2024, 3, 2)) + "'");
    log_.lines.clear();
    // 1 March lies before the stored date, so the stored 2 March wins and both 2 and 3 March are
    // exported.
    auto& earlier = Engine({}, false, Day(2024, 3, 1));
    EXPECT_TRUE(earlier.Run());
    EXPECT_EQ(log_.CountStartingWith("Dodano przedział do wysyłki: "), 2);
}

TEST_F(RunTest, FirstExportDateFromTheEarliestReceiptOrDocument) {
    Start(SalesOn({3}) +
          "insert into Dok (DokId, TypDok, Data, Zmiana) values (1, 21, '2024-03-01', "
          "'2024-03-01'), (2, 21, '2024-02-01', '2024-02-01');"
          "update Dok set Aktywny = 0 where DokId = 2;");
    auto& engine = Engine();
    // The inactive document of 1 February is passed over, and the active one of 1 March comes
    // before the only receipt on 3 March. Reading this date does not write it to Konfig.
    EXPECT_EQ(engine.FirstExportDate(), Day(2024, 3, 1));
    EXPECT_EQ(KonfigExport(), "");
}

TEST_F(RunTest, EmptyDatabaseStoresTodayAndExportsNothing) {
    Start("");
    // With the second argument true, the run still calls upload once although it exported nothing.
    // With false, as below, it makes no call.
    auto& engine = Engine({}, true);
    EXPECT_TRUE(engine.Run());
    // With no receipt at all, today at 00:00 is stored, so the next pass starts from 4 March.
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_TRUE(log_.Has(INFO,
                         "Nie znaleziono w bazie żadnego paragonu. Przymuję date dzisiejszą jako "
                         "date ostatniego eksportu (dzisiaj godzina 00:00:00)."));
    EXPECT_EQ(engine.uploads, std::vector<bool>{true});
    EXPECT_TRUE(ExportFiles().empty());

    auto& quiet = Engine({}, false);
    EXPECT_TRUE(quiet.Run());
    EXPECT_TRUE(quiet.uploads.empty());
}

TEST_F(RunTest, ManualPeriodLeavesTheLastExportDateAlone) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 4));
    auto& engine = Engine();
    // The bounds widen to whole days: 1 March 18:00 to 2 March 06:00 becomes 1 March to 3 March.
    engine.SetPeriod(Day(2024, 3, 1) + 0.75, Day(2024, 3, 2) + 0.25);
    EXPECT_EQ(engine.Periods(), (TExportPeriods{{Day(2024, 3, 1), Day(2024, 3, 3)}}));
    EXPECT_TRUE(engine.Run());
    // Konfig stays at 4 March, and the one upload call is given false.
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_EQ(FilesEnding(".csv_tmp"), 1);
    EXPECT_EQ(engine.uploads, std::vector<bool>{false});
}

TEST_F(RunTest, StopBeforeAPeriodEndsTheRunWithoutUpload) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 1));
    int asked = 0;
    // The stop query answers true on its third call. By then the first period is recorded, so
    // Konfig holds 2 March, and the stopped run makes no upload.
    auto& engine = Engine([&asked] { return ++asked == 3; });
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 2)));
    EXPECT_TRUE(engine.uploads.empty());
}

TEST_F(RunTest, StopDuringExtractionLeavesNoFileBehind) {
    std::string seed = SalesOn({1});
    // Adds items 2 to 250 to receipt 1, so one period has 250 lines and the stop query is asked
    // while they are extracted.
    seed +=
        "with recursive n(i) as (select 2 union all select i + 1 from n where i < 250) "
        "insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) select 1, i, 1, 1, 1 "
        "from n;";
    Start(seed, Day(2024, 3, 1));
    std::vector<std::string> seenWhileExtracting;
    int asked = 0;
    // Asked before the period, then after 100 lines: stop there.
    auto& engine = Engine([&] {
        if (++asked < 2) {
            return false;
        }
        seenWhileExtracting = ExportFiles();
        return true;
    });
    // After the stop, both files of the period are removed and Konfig stays at 1 March.
    EXPECT_FALSE(engine.Run());
    // The files were created at the first line, while the lines were being extracted.
    EXPECT_EQ(seenWhileExtracting.size(), 2u);
    EXPECT_EQ(FilesEnding(".csv-tmp"), 0);
    EXPECT_TRUE(ExportFiles().empty());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 1)));
}

TEST_F(RunTest, NoStartDateAtAll) {
    // Without the Paragon table the first export date cannot be read. The run fails before any
    // period and makes no upload, even with the flag set.
    Start("drop table Paragon;");
    auto& engine = Engine({}, true);
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(log_.CountStartingWith("Problem podczas odczytu daty pierwszego paragonu.: "), 1);
    EXPECT_TRUE(
        log_.Has(SEVERE, "Nie udało się ustalić daty pierwszego eksportu. Nie wykonuje eksportu"));
    EXPECT_TRUE(engine.uploads.empty());
}

// A last export date later than today that cannot be moved back safely stays: every pass
// says so and why, exports nothing and fails; the files waiting are still sent.
TEST_F(RunTest, LastExportDateAheadIsKeptAndReportedOnEveryPass) {
    struct Case {
        const char* name;
        TDateTime today;
        std::string why;
    };
    const Case cases[] = {
        {"sales recorded as sent lie after today", Day(2024, 3, 2),
         "W bazie są sprzedaże z dni po dzisiejszym, zapisane już jako wysłane (ostatnia z dnia "
         "2024-03-03): zegar serwera jest cofnięty albo zapisano je przy zegarze przestawionym "
         "do przodu. Nie zmieniam daty ostatniego eksportu i nie eksportuję; sprzedaże od dnia "
         "2024-03-02 czekają na poprawienie zegara albo cofnięcie daty ostatniego eksportu do "
         "tego dnia"},
        {"no sale before today", Day(2024, 2, 1),
         "W bazie nie ma sprzedaży sprzed dnia 2024-02-01. Nie zmieniam daty ostatniego eksportu "
         "i nie eksportuję, dopóki zegar nie zostanie poprawiony"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.lines.clear();
        // Konfig says 4 March while today is earlier. Each of the two passes fails, still calls
        // upload with true, and logs both warnings once. So each warning counts 2, and Konfig is
        // left as it was.
        Start(SalesOn({1, 2, 3}), Day(2024, 3, 4));
        SetNow(c.today + TdtTools::EncodeTime(10, 0, 0));
        for (int pass = 0; pass < 2; ++pass) {
            auto& engine = Engine({}, true);
            EXPECT_FALSE(engine.Run());
            EXPECT_EQ(engine.uploads, std::vector<bool>{true});
        }
        EXPECT_EQ(log_.Count(WARNING,
                             "Data ostatniego eksportu w bazie (2024-03-04) jest "
                             "późniejsza niż dzisiejsza data serwera (" +
                                 TdtTools::ToString(c.today, TdtTools::FormDate) +
                                 "): zegar był przestawiony do przodu albo jest "
                                 "cofnięty"),
                  2);
        EXPECT_EQ(log_.Count(WARNING, c.why), 2);
        EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
        EXPECT_TRUE(ExportFiles().empty());
        TearDown();
    }
}

TEST_F(RunTest, TransferSettingsFromTheConfiguration) {
    Start("");
    config_.Set("FtpHost", "127.0.0.1");
    config_.Set("FtpPort", "2121");
    config_.Set("FtpTrybPasywny", "1");
    config_.Set("FtpFolder", "in");
    config_.Set("FtpTimeout", "5000");
    config_.Set("FtpHaslo", "not enciphered");
    // Transfer settings are read when the engine is built, so they go into config_ first. Port and
    // timeout come back as numbers, and "1" turns passive mode on.
    const TEksporter engine(wykazy_.get(), &config_, &log_, 0, {}, false);
    const auto& transfer = engine.Transfer();
    EXPECT_EQ(transfer.Host, "127.0.0.1");
    EXPECT_EQ(transfer.Port, 2121);
    EXPECT_TRUE(transfer.Passive);
    EXPECT_EQ(transfer.Folder, "in");
    EXPECT_EQ(transfer.Timeout, 5000);
    // An FtpHaslo value that is not in enciphered form gives an empty password.
    EXPECT_EQ(transfer.Password, "");
}

}  // namespace
