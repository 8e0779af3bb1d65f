#include "config/compact_date.h"
#include "export/export_fixture.h"

namespace {

// Receipts on 1, 2 and 3 March (or only the days given).
std::string SalesOn(const std::vector<int>& days) {
    std::string sql =
        "insert into Kasa (KasaId, Numer, Nazwa) values (1, 1, 'Kasa 1');"
        "insert into Towar (TowId, Nazwa, Kod) values (1, 'Chleb', '1');";
    for (int day : days) {
        const std::string date = "2024-03-0" + std::to_string(day);
        sql += "insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Gotowka) values (" +
               std::to_string(day) + ", 1, '" + date + " 12:00:00', '" + date + "', 1);";
        sql += "insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values (" +
               std::to_string(day) + ", 1, 1, 1, 1);";
    }
    return sql;
}

std::string Stored(TDateTime day) {
    return DateToCompactText(day, false);
}

class RunTest : public ExportDbTest {
protected:
    void Start(const std::string& seed, TDateTime lastExport = 0) {
        Open(seed);
        if (lastExport != 0) {
            db_->Exec(
                "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('BrovikKonfig', "
                "'Eksport', '" +
                Stored(lastExport) + "')");
        }
        SetNow(Day(2024, 3, 4) + TdtTools::EncodeTime(10, 0, 0));
    }
    int FilesEnding(const std::string& end) const {
        int count = 0;
        for (const auto& name : ExportFiles()) {
            count += name.size() >= end.size() &&
                     name.compare(name.size() - end.size(), end.size(), end) == 0;
        }
        return count;
    }
};

TEST_F(RunTest, SecondPeriodFailingStopsTheRunAndTheNextRunResumesThere) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 1));
    // A 7-Zip that works twice (the first period), then fails.
    const std::string dir = db_->Directory() + "/counting7z";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/7z") << "#!/bin/sh\nn=$(cat '" << dir << "/n' 2>/dev/null || echo 0)\n"
                               << "n=$((n+1)); echo $n > '" << dir << "/n'\n"
                               << "[ $n -ge 3 ] && exit 2\nexec /usr/bin/7z \"$@\"\n";
    chmod((dir + "/7z").c_str(), 0755);
    config_.Set("Archiwizacja", "1");
    config_.Set("Katalog7Zip", dir);

    auto& engine = Engine();
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 2)));
    EXPECT_EQ(log_.CountStartingWith("Rozpoczynam eksport za okres: "), 2);
    EXPECT_EQ(engine.uploads, std::vector<bool>{false});
    EXPECT_EQ(FilesEnding(".tar.gz_tmp"), 1);
    EXPECT_EQ(FilesEnding(".csv"), 1);

    log_.lines.clear();
    config_.Set("Katalog7Zip", "/usr/bin");
    auto& next = Engine();
    EXPECT_TRUE(next.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_TRUE(log_.Has(INFO, "Rozpoczynam eksport za okres: 2024-03-02 - 2024-03-02"));
    EXPECT_TRUE(log_.Has(INFO, "Rozpoczynam eksport za okres: 2024-03-03 - 2024-03-03"));
    EXPECT_EQ(log_.CountStartingWith("Rozpoczynam eksport za okres: "), 2);
    EXPECT_EQ(FilesEnding(".tar.gz_tmp"), 3);
}

TEST_F(RunTest, PeriodWithoutSalesStillAdvancesTheLastExportDate) {
    Start(SalesOn({1, 3}), Day(2024, 3, 1));
    auto& engine = Engine();
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_EQ(FilesEnding(".csv_tmp"), 2);
    EXPECT_EQ(FilesEnding(".inf_tmp"), 2);
    EXPECT_TRUE(log_.Has(FINE, "Dodano przedział do wysyłki: 2024-03-02 - 2024-03-02"));
    EXPECT_TRUE(log_.Has(FINEST, "Zapisano czas ostatniego eksportu: " + Stored(Day(2024, 3, 3))));
}

TEST_F(RunTest, SendFromDateRaisesTheStartOnly) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 2));
    auto& later = Engine({}, false, Day(2024, 3, 3));
    EXPECT_TRUE(later.Run());
    EXPECT_EQ(log_.CountStartingWith("Dodano przedział do wysyłki: "), 1);
    EXPECT_TRUE(log_.Has(FINE, "Dodano przedział do wysyłki: 2024-03-03 - 2024-03-03"));

    db_->Exec("update Konfig set ParWartosc = '" + Stored(Day(2024, 3, 2)) + "'");
    log_.lines.clear();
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
    EXPECT_EQ(engine.FirstExportDate(), Day(2024, 3, 1));
    EXPECT_EQ(KonfigExport(), "");
}

TEST_F(RunTest, EmptyDatabaseStoresTodayAndExportsNothing) {
    Start("");
    auto& engine = Engine({}, true);
    EXPECT_TRUE(engine.Run());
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
    engine.SetPeriod(Day(2024, 3, 1) + 0.75, Day(2024, 3, 2) + 0.25);
    EXPECT_EQ(engine.Periods(), (TExportPeriods{{Day(2024, 3, 1), Day(2024, 3, 3)}}));
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_EQ(FilesEnding(".csv_tmp"), 1);
    EXPECT_EQ(engine.uploads, std::vector<bool>{false});
}

TEST_F(RunTest, StopBeforeAPeriodEndsTheRunWithoutUpload) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 1));
    int asked = 0;
    auto& engine = Engine([&asked] { return ++asked == 3; });
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 2)));
    EXPECT_TRUE(engine.uploads.empty());
}

TEST_F(RunTest, StopDuringExtractionLeavesNoFileBehind) {
    std::string seed = SalesOn({1});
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
    EXPECT_FALSE(engine.Run());
    // The files were created at the first line, while the lines were being extracted.
    EXPECT_EQ(seenWhileExtracting.size(), 2u);
    EXPECT_EQ(FilesEnding(".csv-tmp"), 0);
    EXPECT_TRUE(ExportFiles().empty());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 1)));
}

TEST_F(RunTest, NoStartDateAtAll) {
    Start("drop table Paragon;");
    auto& engine = Engine({}, true);
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(log_.CountStartingWith("Problem podczas odczytu daty pierwszego paragonu.: "), 1);
    EXPECT_TRUE(
        log_.Has(SEVERE, "Nie udało się ustalić daty pierwszego eksportu. Nie wykonuje eksportu"));
    EXPECT_TRUE(engine.uploads.empty());
}

TEST_F(RunTest, TransferSettingsFromTheConfiguration) {
    Start("");
    config_.Set("FtpHost", "127.0.0.1");
    config_.Set("FtpPort", "2121");
    config_.Set("FtpTrybPasywny", "1");
    config_.Set("FtpFolder", "in");
    config_.Set("FtpTimeout", "5000");
    config_.Set("FtpHaslo", "not enciphered");
    const auto& transfer = Engine().Transfer();
    EXPECT_EQ(transfer.Host, "127.0.0.1");
    EXPECT_EQ(transfer.Port, 2121);
    EXPECT_TRUE(transfer.Passive);
    EXPECT_EQ(transfer.Folder, "in");
    EXPECT_EQ(transfer.Timeout, 5000);
    EXPECT_EQ(transfer.Password, "");
}

}  // namespace
