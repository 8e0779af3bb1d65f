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
    EXPECT_TRUE(
        log_.Has(INFO, "Spakowano pliki: " + Path(stamp + ".*") + " - " + Path(stamp + ".tar")));
    EXPECT_TRUE(log_.Has(INFO, "Usunięto pliki: " + Path(stamp + ".csv") + ", " +
                                   Path(stamp + ".inf") + ", " + Path(stamp + ".tar")));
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

TEST_F(FilesTest, FailedPackingKeepsThePlainFilesOutOfTheUpload) {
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
        log_.lines.clear();
        config_.Set("Archiwizacja", "1");
        config_.Set("Katalog7Zip", c.sevenZip);
        auto& engine = Engine();
        engine.SetPackPollLimit(c.pollLimit);
        engine.SetPeriod(Day(2024, 3, 5), Day(2024, 3, 5));
        EXPECT_FALSE(engine.Run()) << c.name;
        const std::string stamp = kStamp;
        auto files = ExportFiles();
        files.erase(std::remove(files.begin(), files.end(), stamp + ".tar"), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{stamp + ".csv", stamp + ".inf"})) << c.name;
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
    std::ofstream(Path(stamp + ".csv_tmp")) << "someone else's";
    EXPECT_FALSE(engine.SaveFiles());
    engine.DiscardFiles();
    EXPECT_EQ(ReadFile(Path(stamp + ".csv_tmp")), "someone else's");
    EXPECT_EQ(ExportFiles(), std::vector<std::string>{stamp + ".csv_tmp"});
    EXPECT_EQ(
        log_.CountStartingWith("Nie udało się zmienić nazwy pliku: " + Path(stamp + ".csv-tmp")),
        1);
}

TEST_F(FilesTest, LeftoversThatWouldNeverBeSentAreRemovedAtTheStart) {
    const std::vector<std::string> leftovers{
        "2024-01-01-000000000.csv-tmp", "2024-01-01-000000000.inf-tmp",
        "2024-01-02-000000000.csv",     "2024-01-02-000000000.inf",
        "2024-01-02-000000000.tar",     "2024-01-02-000000000.tar.gz"};
    const std::vector<std::string> kept{"2024-01-03-000000000.tar.gz",
                                        "2024-01-04-000000000.tar.gz_tmp", "notatki.csv-tmp",
                                        "2024-01-05.csv-tmp"};
    for (const bool packing : {true, false}) {
        std::filesystem::remove_all(exportDir_);
        std::filesystem::create_directories(exportDir_);
        log_.lines.clear();
        for (const auto& name : leftovers) {
            std::ofstream(Path(name)) << "x";
        }
        for (const auto& name : kept) {
            std::ofstream(Path(name)) << "x";
        }
        config_.Set("Archiwizacja", packing ? "1" : "0");
        auto& engine = Engine();
        engine.SetPeriod(Day(2024, 3, 7), Day(2024, 3, 7));  // no sales
        ASSERT_TRUE(engine.Run());
        std::vector<std::string> expected = kept;
        if (!packing) {
            // Without packing a plain .csv/.inf is a file sent and kept under its final name.
            expected.insert(expected.end(), leftovers.begin() + 2, leftovers.end());
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ExportFiles(), expected) << packing;
        EXPECT_EQ(log_.CountStartingWith("Usunięto pozostałość niedokończonego eksportu: "),
                  packing ? 6 : 2);
        EXPECT_TRUE(log_.Has(
            WARNING, "Usunięto pozostałość niedokończonego eksportu: " + Path(leftovers[0])));
    }
}

TEST_F(FilesTest, ExportFolderWithOrWithoutTrailingSlash) {
    config_.Set("KatalogEksp", exportDir_ + "/");
    ASSERT_TRUE(ExportFifthOfMarch());
    EXPECT_TRUE(log_.Has(FINEST, "Pliki: " + Path(std::string(kStamp) + ".csv-tmp") + " i " +
                                     Path(std::string(kStamp) + ".inf-tmp") +
                                     " przygotowane do zapisu danych"));
}

}  // namespace
