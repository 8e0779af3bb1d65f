#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>

#include "export/export_fixture.h"
#include "platform/text_file.h"

namespace {

const char kShop[] = R"(
insert into Parametr (ParNr, ParWartosc) values (551, 'Sklep'), (552, 'Pod Lipą'),
  (553, 'ul. Polna 1'), (554, '00-950'), (555, 'Warszawa'), (556, 'sklep@example.com'),
  (557, '555-123'), (563, '1234567890');
insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('Sklep', 'Identyfikator', 'S-01');
insert into Magazyn (MagId, Nazwa) values (1, 'Główny');
insert into Kasa (KasaId, Numer, Nazwa, MagId) values (1, 1, 'Kasa 1', 1), (2, 2, 'Kasa 2', 1);
insert into Asort (AsId, Nazwa) values (1, 'Nabiał');
insert into JM (JMId, Nazwa) values (1, 'szt'), (2, 'opakowanie1');
insert into Towar (TowId, Nazwa, Kod, AsId, JMId) values
  (1, 'Mleko' || char(9) || '2%', '5900000000011', 1, 1),
  (2, 'Ser żółty dojrzewający w plastrach, opakowanie rodzinne 50 gX', 'X', 1, 2);
insert into Paragon (ParId, KasaId, DataCzas, Zmiana, CechyPar, Brutto, Gotowka)
  values (1, 1, '2024-03-05 09:04:07', '2024-03-05', 'P:123;', 15.5, 15.5);
insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, WartoscBrutto, Kod) values
  (1, 1, 1, 2300, 1, 3.5, ''), (1, 2, 2, 800, 0.5, 12, '1234567890123456789012345');
)";

const char kStamp[] = "2024-03-06-140709042";

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

const std::string kExpectedInfo =
    "ShopName\tStreetNumber\tCity\tZipCode\tTax Identification Number\tEmail\tPhone\tShopID\t"
    "CashRegisterId\tCashRegisterName\tStorageName\r\n"
    "Sklep Pod Lipą\tul. Polna 1\tWarszawa\t00-950\t1234567890\tsklep@example.com\t555-123\tS-01\t"
    "1\tKasa 1\tGłówny\r\n"
    "Sklep Pod Lipą\tul. Polna 1\tWarszawa\t00-950\t1234567890\tsklep@example.com\t555-123\tS-01\t"
    "2\tKasa 2\tGłówny\r\n";

std::string ExpectedData(const std::string& separator) {
    return "CashRegisterID\tOperationDate\tReceiptId\tFiscalId\tPaymentForm1\tPaymentForm2\t"
           "PaymentForm3\tPaymentForm4\tPaymentForm5\tTotalBrutto\tReceiptItemId\tEan\tName\t"
           "Group\tQuantity\tUnitName\tPriceBrutto\tVatRate\tTotalBruttoItem\tProductType\r\n"
           "1\t2024-03-05 09:04:07\t1\t123\tGotówka\t\t\t\t\t1550\t1\t5900000000011\tMleko 2%\t"
           "Nabiał\t1\tszt\t350\t23\t350\tTowar\r\n"
           "1\t2024-03-05 09:04:07\t1\t123\tGotówka\t\t\t\t\t1550\t2\t12345678901234567890\t"
           "Ser żółty dojrzewający w plastrach, opakowanie rodzinne 50 g\tNabiał\t0" +
           separator + "5\topakowanie\t2400\t8\t1200\tTowar\r\n";
}

class FilesTest : public ExportDbTest {
protected:
    void SetUp() override {
        Open(kShop);
        SetNow(TdtTools::EncodeDate(2024, 3, 6) + TdtTools::EncodeTime(14, 7, 9, 42));
    }
    std::string Path(const std::string& name) const { return exportDir_ + "/" + name; }
    std::string FakeSevenZip(const std::string& name, const std::string& body) {
        const std::string dir = db_->Directory() + "/" + name;
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/7z") << "#!/bin/sh\n" << body << "\n";
        chmod((dir + "/7z").c_str(), 0755);
        return dir;
    }
    bool ExportFifthOfMarch() {
        auto& engine = Engine();
        engine.SetPeriod(Day(2024, 3, 5), Day(2024, 3, 5));
        return engine.Run();
    }
    static std::string Shell(const std::string& command) {
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        return output;
    }
};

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
    if (std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") == nullptr) {
        GTEST_SKIP() << "pl_PL.UTF-8 locale not generated";
    }
    const bool exported = ExportFifthOfMarch();
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(exported);
    EXPECT_EQ(ReadFile(Path(std::string(kStamp) + ".csv_tmp")), ExpectedData(","));
}

TEST_F(FilesTest, PackedIntoOneTarGz) {
    config_.Set("Archiwizacja", "1");
    config_.Set("Katalog7Zip", "/usr/bin/");
    ASSERT_TRUE(ExportFifthOfMarch());
    const std::string stamp = kStamp;
    ASSERT_EQ(ExportFiles(), std::vector<std::string>{stamp + ".tar.gz_tmp"});
    const std::string archive = Path(stamp + ".tar.gz_tmp");
    EXPECT_EQ(Shell("tar tzf '" + archive + "' | sort"), stamp + ".csv\n" + stamp + ".inf\n");
    EXPECT_EQ(Shell("tar xzOf '" + archive + "' " + stamp + ".csv"), ExpectedData("."));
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
        EXPECT_EQ(ExportFiles(),
                  (std::vector<std::string>{stamp + ".csv_tmp", stamp + ".inf_tmp"}))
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
        {"no 7z", exportDir_ + "/brak", kPack7ZipPollLimit, kPack7ZipMissing},
        {"7z exits 2", FakeSevenZip("failing", "exit 2"), kPack7ZipPollLimit, kPack7ZipFailed},
        {"7z never ends", FakeSevenZip("hanging", "exec sleep 60"), 2, kPack7ZipTimedOut},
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

TEST_F(FilesTest, FilesAreCreatedNewAndNeverThroughALink) {
    const std::string victim = db_->Directory() + "/victim";
    std::ofstream(victim) << "not to be touched";
    const std::string stamp = kStamp;
    ASSERT_EQ(symlink(victim.c_str(), Path(stamp + ".inf-tmp").c_str()), 0);
    ASSERT_EQ(symlink((db_->Directory() + "/nowhere").c_str(),
                      Path("2024-03-06-140709043.csv-tmp").c_str()),
              0);
    // Both links are left in place by the leftover cleaning (they are no export files).
    ASSERT_TRUE(ExportFifthOfMarch());
    EXPECT_EQ(ReadFile(victim), "not to be touched");
    EXPECT_FALSE(std::filesystem::exists(db_->Directory() + "/nowhere"));
    const std::string next = "2024-03-06-140709044";
    EXPECT_EQ(ReadFile(Path(next + ".csv_tmp")), ExpectedData("."));
    struct stat info {};
    ASSERT_EQ(stat(Path(next + ".csv_tmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u & ~CurrentUmask());

    // A name taken between the look at the folder and the creation is a collision too.
    TMFile taken;
    taken.SetReadOnly(false);
    taken.SetPath(Path(stamp + ".inf-tmp"));
    EXPECT_FALSE(taken.CreateNew(0640));
    EXPECT_EQ(ReadFile(victim), "not to be touched");
}

TEST_F(FilesTest, AFailedWriteLeavesNoFileOfThePeriod) {
    // A disk that is full after a few hundred bytes.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool exported = ExportFifthOfMarch();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(exported);
    EXPECT_TRUE(ExportFiles().empty());
    EXPECT_EQ(log_.CountStartingWith("Problem podczas zapisu danych do pliku.: "), 1);
    EXPECT_TRUE(log_.Has(SEVERE, "Z powodu błędów przerywam eksport"));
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
