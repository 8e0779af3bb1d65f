// The export's lines that report an event name it and the period they are about.

#include <gmock/gmock.h>

#include "config/password_cipher.h"
#include "export/export_fixture.h"
#include "log/event_log.h"
#include "platform/instance_home.h"
#include "support/ftp_server.h"
#include "support/ssh_server.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

const char kSkipped[] = R"(
insert into Magazyn (MagId, Nazwa) values (1, 'Główny');
insert into Kasa (KasaId, Numer, Nazwa, MagId) values (1, 1, 'Kasa 1', 1), (2, 100, 'Kasa duża', 1);
insert into JM (JMId, Nazwa) values (1, 'szt');
insert into Towar (TowId, Nazwa, Kod, TypTowaru, SledzPartii, AsId, JMId) values
  (1, 'Mleko 2%', '5900000000011', 0, 0, 0, 1);
insert into Paragon (ParId, KasaId, DataCzas, Zmiana) values
  (10, 1, '2024-03-05 09:00:00', '2024-03-05'), (11, 2, '2024-03-05 10:00:00', '2024-03-05');
insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values
  (10, 1, 1, 1, 1), (10, 2, 1, 0, 1), (11, 1, 1, 1, 1);
insert into Dok (DokId, Data, Zmiana, KolejnyWDniu) values (24, '2024-03-05', '2024-03-05', 1);
insert into DokKasa (DokId, KasaId) values (24, 2);
insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, CenaNetto) values (24, 1, 1, 1, 1, 1);
)";

std::string Described(const TLogEvent& event) {
    return std::string(EventName(event.Kind)) + " " + event.Period;
}

class ExportEventsTest : public ExportDbTest {};

// A receipt of a register over 99 (receipts and documents) and an item with no quantity
// are skipped receipts of the period being extracted.
TEST_F(ExportEventsTest, SkippedReceiptsNameTheirPeriod) {
    Open(kSkipped);
    auto& engine = Engine();
    engine.SetRange(Day(2024, 3, 5), Day(2024, 3, 6));
    ASSERT_TRUE(engine.ExtractData());
    std::vector<std::pair<std::string, std::string>> events;
    for (const auto& [text, event] : log_.events) {
        events.emplace_back(text, Described(event));
    }
    EXPECT_THAT(
        events,
        ElementsAre(
            Pair("Paragon o parId: 10 zawiera pozcję z zerową ilością. Pozycja zostanie "
                 "pominięta.",
                 "receipts_skipped 2024-03-05/2024-03-05"),
            Pair("Numer kasy: 100 za duży, dopuszczalna wartość to 99. Pomijam paragon o id 11.",
                 "receipts_skipped 2024-03-05/2024-03-05"),
            Pair("Numer kasy: 100 za duży, dopuszczalna wartość to 99. Pomijam paragon o id 24.",
                 "receipts_skipped 2024-03-05/2024-03-05")));
}

class UploadEventsTest : public TUploadFolderTest {
protected:
    // Sends one pending file to the server with the transfer kind (CzySFtp) and returns
    // the events of the upload.
    std::vector<std::string> Upload(const std::string& kind, const std::string& host, int port,
                                    const std::string& user, const std::string& password) {
        config_.Set("CzySFtp", kind);
        config_.Set("FtpHost", host);
        config_.Set("FtpPort", std::to_string(port));
        config_.Set("FtpUser", user);
        config_.Set("FtpHaslo", EncryptPassword(password, kPasswordKeyText1, kPasswordKeyText2));
        std::ofstream(exportDir_ + "/2024-03-05-140709042.csv_tmp", std::ios::binary) << "x\r\n";
        log_.events.clear();
        TUploadStage(nullptr, &config_, &log_, 0, {}, false).UploadFiles(false);
        std::vector<std::string> events;
        for (const auto& [text, event] : log_.events) {
            events.push_back(Described(event));
        }
        return events;
    }
};

// A file that was not sent is an upload failure, once; a server that offers another key
// than the stored one is a changed host key instead.
TEST_F(UploadEventsTest, FailedUploadsAndAChangedHostKey) {
    TTestFtpServer ftp;
    config_.Set("FtpFolder", "brak/");
    EXPECT_THAT(Upload("0", ftp.Host(), ftp.Port(), ftp.User(), ftp.Password()),
                ElementsAre("upload_failed "));
    config_.Set("FtpFolder", "./");

    TTestSshServer byKey;
    EXPECT_THAT(Upload("1", byKey.Host(), byKey.Port(), byKey.User(), ""),
                ElementsAre("upload_failed "))
        << "no key file";

    TTestSshServer first(TSshServerKind::PasswordLogin);
    TTestSshServer second(TSshServerKind::PasswordLogin);
    EXPECT_THAT(Upload("2", first.Host(), first.Port(), first.User(), first.Password()),
                ElementsAre());
    // The second server's entry holds the first server's key.
    const std::string knownHosts = home_.Path() + "/Keys/known_hosts";
    std::string line;
    {
        // Closed before the upload: Windows does not replace a file that is open.
        std::ifstream in(knownHosts, std::ios::binary);
        std::getline(in, line);
    }
    const std::string firstName = "[" + first.Host() + "]:" + std::to_string(first.Port());
    ASSERT_EQ(line.rfind(firstName, 0), 0u) << line;
    line.replace(0, firstName.size(), "[" + second.Host() + "]:" + std::to_string(second.Port()));
    std::ofstream(knownHosts, std::ios::app | std::ios::binary) << line << "\n";
    EXPECT_THAT(Upload("2", second.Host(), second.Port(), second.User(), second.Password()),
                ElementsAre("host_key_changed "));
}

}  // namespace
