// Export passes while tills write: with the real SQLite driver, a till in a process of its
// own and one in this process, and the real FTP server.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "exchange/wymiana_danych.h"
#include "platform/clock.h"
#include "support/backoffice_db.h"
#include "support/backoffice_till.h"
#include "support/ftp_server.h"

namespace {

using namespace std::chrono_literals;

class TProblemLog : public TLogSink {
public:
    void Write(int level, const std::string& text) override {
        if (level <= WARNING) {
            problems.push_back(text);
        }
    }
    void SetLevel(int) override {}
    std::vector<std::string> problems;
};

// Each till commits a receipt every few milliseconds, each commit shorter than the data
// source's wait for a lock (5 s): no pass may fail and no till's write may be refused. The
// till in this process waits longer than the data source, so a pass that waited for it in
// a circle would be the one refused. Every item of the exported days reaches the server once.
TEST(PassesBesideTills, NoPassFailsAndEveryItemArrivesOnce) {
    TGeneratorOptions options;
    options.startDate = "2024-03-01";
    options.days = 6;
    options.receiptsPerDay = 1500;
    options.documentsPerDay = 0;
    TBackOfficeDb db(options);
    const std::string exportDir = db.Directory() + "/eksport";
    std::filesystem::create_directories(exportDir);
    TTestFtpServer ftp;
    TSrvConfig config;
    config.NazwaPolaczenia = db.Dsn();
    config.Uzytkownik = "test";
    config.Set("KatalogEksp", exportDir);
    config.Set("Archiwizacja", "0");
    config.Set("CzestoscWysylki", "0");
    config.Set("UsunPlikiPoEksporcie", "1");
    config.Set("WysylajDaneOdNowegoDnia", "20240301");
    config.Set("FtpHost", ftp.Host());
    config.Set("FtpPort", std::to_string(ftp.Port()));
    config.Set("FtpUser", ftp.User());
    config.Set("FtpHaslo", EncryptPassword(ftp.Password(), kPasswordKeyText1, kPasswordKeyText2));
    config.Set("FtpFolder", "./");
    config.Set("FtpTimeout", "5000");

    TBackOfficeTill till(db.Path(), 20, 100000000, "2030-01-01");
    TBackOfficeWriter writer(db, 10ms, 200000000, "2030-01-01", 8000ms);
    TProblemLog log;
    TDateTime today = TdtTools::EncodeDate(2024, 3, 2);
    SetClockForTesting([&today] { return today + 0.4; });
    TDmTarvaWymianaDanych module;
    ASSERT_TRUE(module.Connect(&log, &config, [] { return false; }));
    // A pass a day: each exports the day before.
    for (int day = 0; day < options.days; ++day) {
        const TPassOutcome pass = module.RunExportPass(true);
        EXPECT_TRUE(pass.Exported) << "day " << day;
        EXPECT_EQ(pass.FilesWaiting, 0) << "day " << day;
        today += 1;
    }
    writer.Stop();
    till.Stop();
    SetClockForTesting({});
    for (const std::string& line : log.problems) {
        ADD_FAILURE() << line;
    }
    EXPECT_GT(writer.Written(), 0);
    EXPECT_EQ(writer.Refused(), 0) << writer.LastRefusal();
    EXPECT_GT(till.Written(), 0) << till.Output();
    EXPECT_EQ(till.Refused(), 0) << till.Output();

    std::multiset<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(ftp.Root())) {
        if (entry.path().extension() != ".csv") {
            continue;
        }
        const std::string text = ReadWholeFile(entry.path().string());
        std::size_t at = text.find("\r\n") + 2;  // after the header
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            lines.insert(text.substr(at, end - at));
            at = end + 2;
        }
    }
    const long long expected = std::stoll(db.Value(
        "select count(*) from Paragon P, PozPar PP, Kasa K where P.ParId = PP.ParId and "
        "K.KasaId = P.KasaId and P.Aktywny <> 0 and P.TypPar in (0, 1) and K.Numer <= 99 and "
        "abs(PP.Ilosc) >= 0.0001 and P.Zmiana < '2024-03-07'"));
    EXPECT_GT(expected, 20000);
    EXPECT_EQ(static_cast<long long>(lines.size()), expected);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
}

}  // namespace
