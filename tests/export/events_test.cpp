// The export's lines that report an event name it and the period they are about.

#include <gmock/gmock.h>

#include "export/export_fixture.h"
#include "log/event_log.h"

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

}  // namespace
