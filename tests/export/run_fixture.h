/*
 * Shared setup for export runs. SalesOn builds seed SQL for a back office with one till, one
 * product and a receipt for each given day. RunTest opens the database from that seed, can store a
 * last export date in Konfig, and fixes the server clock at 4 March 2024 10:00, so every run sees
 * that day as today. FilesEnding counts the export files a run left, by their suffix.
 */
#pragma once
// Export runs over a few days of receipts.

#include <string>
#include <vector>

#include "config/compact_date.h"
#include "export/export_fixture.h"

// Receipts on 1, 2 and 3 March (or only the days given).
inline std::string SalesOn(const std::vector<int>& days) {
    std::string sql =
        "insert into Kasa (KasaId, Numer, Nazwa) values (1, 1, 'Kasa 1');"
        "insert into Towar (TowId, Nazwa, Kod) values (1, 'Chleb', '1');";
    for (int day : days) {
        // Days are written with a single digit after "2024-03-0", so only days 1 to 9 give valid
        // dates. Each receipt is at noon, has ParId equal to its day and holds one item.
        const std::string date = "2024-03-0" + std::to_string(day);
        sql += "insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Gotowka) values (" +
               std::to_string(day) + ", 1, '" + date + " 12:00:00', '" + date + "', 1);";
        sql += "insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values (" +
               std::to_string(day) + ", 1, 1, 1, 1);";
    }
    return sql;
}

inline std::string Stored(TDateTime day) {
    // The text Konfig holds for a date, in the form the tests compare KonfigExport() against.
    return DateToCompactText(day, false);
}

class RunTest : public ExportDbTest {
protected:
    void Start(const std::string& seed, TDateTime lastExport = 0) {
        Open(seed);
        // A zero date leaves Konfig without the row, as before a first export.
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
            // The length check comes first, so the subtraction cannot wrap for names shorter than
            // the suffix.
            count += name.size() >= end.size() &&
                     name.compare(name.size() - end.size(), end.size(), end) == 0;
        }
        return count;
    }
};
