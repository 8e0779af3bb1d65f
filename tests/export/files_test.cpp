#include <algorithm>

#include "export/files_fixture.h"
#include "export/seven_zip_stand_in.h"
#include "support/decimal_comma.h"

namespace {

TEST_F(FilesTest, BothFilesByteForByteUnderTheirUploadNames) {
    KonfigExport();
    ASSERT_TRUE(ExportFifthOfMarch());
    const std::string stamp = kStamp;
    EXPECT_EQ(ExportFiles(), (std::vector<std::string>{stamp + ".csv_tmp", stamp + ".inf_tmp"}));
    EXPECT_EQ(ReadFile(Path(stamp + ".inf_tmp")), kExpectedInfo);
    EXPECT_EQ(ReadFile(Path(stamp + ".csv_tmp")), ExpectedData("."));
    EXPECT_EQ(engine_->uploads, std::vector<bool>{false});
    EXPECT_EQ(KonfigExport(), "");
    EXPECT_TRUE(log_.Has(INFO, "Rozpoczynam eksport za okres: 2024-03-05 - 2024-03-05"));
    EXPECT_TRUE(log_.Has(FINEST, "Pliki: " + Path(stamp + ".csv-tmp") + " i " +
                                     Path(stamp + ".inf-tmp") + " przygotowane do zapisu danych"));
    EXPECT_TRUE(log_.Has(FINE, "Zakończono wykonywanie eksportu"));
}

TEST_F(FilesTest, RegionalDecimalSeparator) {
    TDecimalComma comma;
    if (!comma.Active()) {
        GTEST_SKIP() << "pl_PL.UTF-8 locale not generated";
    }
    const bool exported = ExportFifthOfMarch();
    comma.Restore();
    ASSERT_TRUE(exported);
    EXPECT_EQ(ReadFile(Path(std::string(kStamp) + ".csv_tmp")), ExpectedData(","));
}

TEST_F(FilesTest, PackedIntoOneTarGz) {
    config_.Set("Archiwizacja", "1");
    config_.Set("Katalog7Zip", RealSevenZipFolder() + "/");
    ASSERT_TRUE(ExportFifthOfMarch());
    const std::string stamp = kStamp;
    ASSERT_EQ(ExportFiles(), std::vector<std::string>{stamp + ".tar.gz_tmp"});
    const std::string archive = Path(stamp + ".tar.gz_tmp");
    EXPECT_EQ(Shell("tar tzf \"$1\" | sort", archive), stamp + ".csv\n" + stamp + ".inf\n");
    EXPECT_EQ(Shell("tar xzOf \"$1\" " + stamp + ".csv", archive), ExpectedData("."));
    // Packed in a folder of their own, gone with it.
    const std::string packed = Path(stamp + ".pakowanie-tmp/" + stamp);
    EXPECT_TRUE(log_.Has(INFO, "Spakowano pliki: " + packed + ".* - " + packed + ".tar"));
    EXPECT_TRUE(log_.Has(
        INFO, "Usunięto pliki: " + packed + ".csv, " + packed + ".inf, " + packed + ".tar"));
}

// Archiwizacja is a flag: missing or empty (the default) is off like "0", so a
// folder without 7z does not stop the export.
TEST_F(FilesTest, EmptyOrMissingPackingFlagDoesNotPack) {
    for (const char* flag : {"", "0", "nie"}) {
        std::filesystem::remove_all(exportDir_);
        std::filesystem::create_directories(exportDir_);
        config_.Set("Archiwizacja", flag);
        config_.Set("Katalog7Zip", exportDir_ + "/brak");
        ASSERT_TRUE(ExportFifthOfMarch()) << flag;
        const std::string stamp = kStamp;
        EXPECT_EQ(ExportFiles(), (std::vector<std::string>{stamp + ".csv_tmp", stamp + ".inf_tmp"}))
            << flag;
    }
}

TEST_F(FilesTest, FailedPackingLeavesNothingOfThePeriod) {
    struct Case {
        const char* name;
        std::string sevenZip;
        int pollLimit;
        std::string message;
    };
    const Case cases[] = {
        {"no 7z", exportDir_ + "/brak", kPack7ZipPollLimit, MissingSevenZipMessage()},
        {"7z exits 2", FailingSevenZipFolder(db_->Directory()), kPack7ZipPollLimit,
         kPack7ZipFailed},
        {"7z never ends", HangingSevenZipFolder(db_->Directory()), 2, kPack7ZipTimedOut},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(exportDir_);
        std::filesystem::create_directories(exportDir_);
        // A sent file kept under its final name is no part of it.
        const std::string kept = "2024-03-01-120000000.csv";
        std::ofstream(Path(kept)) << "sent";
        log_.lines.clear();
        config_.Set("Archiwizacja", "1");
        config_.Set("Katalog7Zip", c.sevenZip);
        auto& engine = Engine();
        engine.SetPackPollLimit(c.pollLimit);
        engine.SetPeriod(Day(2024, 3, 5), Day(2024, 3, 5));
        EXPECT_FALSE(engine.Run()) << c.name;
        EXPECT_EQ(ExportFiles(), std::vector<std::string>{kept}) << c.name;
        EXPECT_TRUE(log_.Has(SEVERE, c.message)) << c.name;
        EXPECT_TRUE(log_.Has(SEVERE, "Z powodu błędów przerywam eksport")) << c.name;
        EXPECT_EQ(engine.uploads, std::vector<bool>{false}) << c.name;
    }
}

TEST_F(FilesTest, StampsNeverCollideWithFilesOfTheFolder) {
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    std::ofstream(Path("2024-03-06-140709043.tar.gz_tmp")) << "older";
    TMFile data1, info1, data2, info2;
    engine.PrepareFiles(data1, info1);
    engine.PrepareFiles(data2, info2);
    EXPECT_EQ(data1.GetPath(), Path("2024-03-06-140709042.csv-tmp"));
    EXPECT_EQ(info2.GetPath(), Path("2024-03-06-140709044.inf-tmp"));
}

TEST_F(FilesTest, FailedRenameLeavesNothingOfThePeriod) {
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    const std::string stamp = kStamp;
    EXPECT_EQ(ExportFiles(), (std::vector<std::string>{stamp + ".csv-tmp", stamp + ".inf-tmp"}));
    // The data file's name of the next stage is taken; the info file got its own already.
    std::ofstream(Path(stamp + ".csv-20240306")) << "someone else's";
    EXPECT_FALSE(engine.SaveFiles());
    engine.DiscardFiles();
    EXPECT_EQ(ReadFile(Path(stamp + ".csv-20240306")), "someone else's");
    EXPECT_EQ(ExportFiles(), std::vector<std::string>{stamp + ".csv-20240306"});
    EXPECT_TRUE(engine.PendingFiles().empty());
    EXPECT_EQ(
        log_.CountStartingWith("Nie udało się zmienić nazwy pliku: " + Path(stamp + ".csv-tmp")),
        1);
}

// What an earlier pass left is settled at the start, the same way with packing on or off:
// files of a period being written or packed go; a set waiting for Konfig becomes sendable
// when Konfig records its period, or when its release had begun, and goes otherwise; sent
// files kept under their final names and sendable files stay as they are.
TEST_F(FilesTest, LeftoversAreSettledByWhatKonfigRecords) {
    struct Entry {
        std::string before;
        std::string after;  // empty: removed
    };
    const std::vector<Entry> entries{
        // Being written.
        {"2024-01-01-000000000.csv-tmp", ""},
        {"2024-01-01-000000000.inf-tmp", ""},
        // Waiting, its period (up to 3 January) recorded.
        {"2024-01-03-000000000.csv-20240103", "2024-01-03-000000000.csv_tmp"},
        {"2024-01-03-000000000.inf-20240103", "2024-01-03-000000000.inf_tmp"},
        // Waiting, its period (up to 6 January) not recorded.
        {"2024-01-04-000000000.csv-20240106", ""},
        {"2024-01-04-000000000.inf-20240106", ""},
        // Killed between the two renames of the release: the release goes on.
        {"2024-01-05-000000000.csv-20240110", "2024-01-05-000000000.csv_tmp"},
        {"2024-01-05-000000000.inf_tmp", "2024-01-05-000000000.inf_tmp"},
        // Killed between the two renames into waiting: never recorded.
        {"2024-01-06-000000000.inf-20240103", ""},
        {"2024-01-06-000000000.csv-tmp", ""},
        // Packed and waiting, recorded.
        {"2024-01-07-000000000.tar.gz-20240105", "2024-01-07-000000000.tar.gz_tmp"},
        // Sent and kept, sendable, or no export file at all: left alone.
        {"2024-01-08-000000000.csv", "2024-01-08-000000000.csv"},
        {"2024-01-08-000000000.inf", "2024-01-08-000000000.inf"},
        {"2024-01-09-000000000.tar.gz", "2024-01-09-000000000.tar.gz"},
        {"2024-01-10-000000000.tar.gz_tmp", "2024-01-10-000000000.tar.gz_tmp"},
        {"2024-01-11-000000000.csv-2024", "2024-01-11-000000000.csv-2024"},
        {"notatki.csv-tmp", "notatki.csv-tmp"},
        {"2024-01-05.csv-tmp", "2024-01-05.csv-tmp"},
    };
    // Being packed: the folder and the set's files in it.
    const std::string packing = "2024-01-02-000000000.pakowanie-tmp";
    for (const bool packingOn : {true, false}) {
        SCOPED_TRACE(packingOn ? "packing on" : "packing off");
        std::filesystem::remove_all(exportDir_);
        std::filesystem::create_directories(exportDir_ + "/" + packing);
        for (const char* extension : {".csv", ".inf", ".tar"}) {
            std::ofstream(Path(packing + "/2024-01-02-000000000" + extension)) << "x";
        }
        for (const Entry& entry : entries) {
            std::ofstream(Path(entry.before)) << entry.before;
        }
        db_->Exec(
            "delete from Konfig where ParGrupa = 'BrovikKonfig';"
            "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('BrovikKonfig', "
            "'Eksport', '20240105000000000')");
        log_.lines.clear();
        config_.Set("Archiwizacja", packingOn ? "1" : "0");
        auto& engine = Engine();
        engine.SetPeriod(Day(2024, 3, 7), Day(2024, 3, 7));  // no sales
        ASSERT_TRUE(engine.Run());

        std::vector<std::string> expected;
        for (const Entry& entry : entries) {
            if (!entry.after.empty()) {
                expected.push_back(entry.after);
                EXPECT_EQ(ReadFile(Path(entry.after)), entry.before) << entry.after;
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ExportFiles(), expected);
        EXPECT_TRUE(log_.Has(WARNING, "Usunięto pozostałość niedokończonego eksportu: " +
                                          Path("2024-01-01-000000000.csv-tmp")));
        EXPECT_TRUE(
            log_.Has(WARNING, "Usunięto pozostałość niedokończonego eksportu: " + Path(packing)));
        EXPECT_EQ(log_.CountStartingWith("Usunięto pozostałość niedokończonego eksportu: "), 4);
        EXPECT_TRUE(log_.Has(WARNING, "Usunięto pliki okresu niezapisanego w bazie: " +
                                          Path("2024-01-04-000000000.csv-20240106") + ", " +
                                          Path("2024-01-04-000000000.inf-20240106")));
        EXPECT_EQ(log_.CountStartingWith("Usunięto pliki okresu niezapisanego w bazie: "), 2);
        EXPECT_TRUE(log_.Has(INFO, "Przekazano do wysyłki pliki okresu zapisanego w bazie: " +
                                       Path("2024-01-03-000000000.csv-20240103") + ", " +
                                       Path("2024-01-03-000000000.inf-20240103")));
        EXPECT_EQ(log_.CountStartingWith("Przekazano do wysyłki pliki okresu zapisanego w bazie: "),
                  3);
    }
}

// When Konfig cannot be read, waiting sets stay as they are for a later pass.
TEST_F(FilesTest, WaitingFilesStayWhileKonfigCannotBeRead) {
    const std::vector<std::string> waiting{"2024-01-03-000000000.csv-20240103",
                                           "2024-01-03-000000000.inf-20240103"};
    for (const auto& name : waiting) {
        std::ofstream(Path(name)) << "x";
    }
    std::ofstream(Path("2024-01-01-000000000.csv-tmp")) << "x";
    db_->Exec(
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('BrovikKonfig', "
        "'Eksport', 'wczoraj')");
    auto& engine = Engine();
    engine.SetPeriod(Day(2024, 3, 7), Day(2024, 3, 7));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(ExportFiles(), waiting);
    EXPECT_EQ(log_.CountStartingWith("Nie udało się odczytać daty ostatniego eksportu; pliki "
                                     "okresów czekające na jej zapis zostają na później.: "),
              1);
}

TEST_F(FilesTest, ExportFolderWithOrWithoutTrailingSlash) {
    config_.Set("KatalogEksp", exportDir_ + "/");
    ASSERT_TRUE(ExportFifthOfMarch());
    EXPECT_TRUE(log_.Has(FINEST, "Pliki: " + Path(std::string(kStamp) + ".csv-tmp") + " i " +
                                     Path(std::string(kStamp) + ".inf-tmp") +
                                     " przygotowane do zapisu danych"));
}

}  // namespace
