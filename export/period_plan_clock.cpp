// The last export date against the server's clock: the periods of a pass end with the
// newest data, and a last export date later than today (a clock that was ahead, or one
// that is behind now) is reported on every pass and, where that is safe, moved back to
// the end of the newest data before today.

#include <algorithm>
#include <string>

#include "backoffice/business.h"
#include "backoffice/konfig_date.h"
#include "database/database.h"
#include "export/period_plan.h"
#include "platform/date_time.h"

namespace {

std::string DayText(TDateTime value) {
    return TdtTools::ToString(value, TdtTools::FormDate);
}

// The booking time of the first row's "data"; 0 when it is null or there is no row.
TDateTime FirstValue(TKMQuery& query) {
    TDateTime value = 0;
    query.Open();
    if (!query.Eof()) {
        const TMField* field = query.FieldByName("data");
        if (!field->GetIsNull()) {
            value = field->GetAsDateTime();
        }
    }
    query.Close();
    return value;
}

}  // namespace

TDateTime TPeriodPlan::NewestBooking(TDateTime from, TDateTime to) {
    std::string range = " and Zmiana < ?";
    TMParams values = {TMParam::DateTime(to)};
    if (from != 0) {
        range += " and Zmiana >= ?";
        values.push_back(TMParam::DateTime(from));
    }
    // The rows the extraction takes, by the same conditions (without the items).
    TKMQuery query;
    Database().PowiazQuery(query);
    query.SetForwardOnly(true);
    query.GetParams() = values;
    query.GetSQL() =
        "select max(Zmiana) as data from Paragon where TypPar in (0, 1) and Aktywny <> 0" + range;
    const TDateTime receipts = FirstValue(query);
    query.GetSQL() =
        "select max(Zmiana) as data from Dok where TypDok = 21 and Aktywny <> 0 and Opcja1 = 0" +
        range;
    const TDateTime documents = FirstValue(query);
    return std::max(receipts, documents);
}

TDateTime TPeriodPlan::RestartAfterClockJump(TDateTime recorded, TDateTime today) {
    Log(WARNING, "Data ostatniego eksportu w bazie (" + DayText(recorded) +
                     ") jest późniejsza niż dzisiejsza data serwera (" + DayText(today) +
                     "): zegar był przestawiony do przodu albo jest cofnięty");
    const TDateTime newest = NewestBooking(0, today);
    if (newest == 0) {
        konfigKeptAhead = true;
        Log(WARNING, "W bazie nie ma sprzedaży sprzed dnia " + DayText(today) +
                         ". Nie zmieniam daty ostatniego eksportu i nie eksportuję, dopóki zegar "
                         "nie zostanie poprawiony");
        return recorded;
    }
    const TDateTime restart = TdtTools::Date(newest) + 1;
    if (const TDateTime later = NewestBooking(today + 1, recorded); later != 0) {
        konfigKeptAhead = true;
        Log(WARNING,
            "W bazie są sprzedaże z dni po dzisiejszym, zapisane już jako wysłane "
            "(ostatnia z dnia " +
                DayText(later) +
                "): zegar serwera jest cofnięty albo zapisano je przy zegarze "
                "przestawionym do przodu. Nie zmieniam daty ostatniego eksportu i nie "
                "eksportuję; sprzedaże od dnia " +
                DayText(restart) +
                " czekają na poprawienie zegara albo cofnięcie daty ostatniego eksportu "
                "do tego dnia");
        return recorded;
    }
    Log(WARNING, "Cofam datę ostatniego eksportu do " + DayText(restart) +
                     " (koniec ostatniego dnia ze sprzedażą) i eksportuję od tego dnia");
    if (NewestBooking(today, today + 1) != 0) {
        Log(WARNING, "Sprzedaże z dnia " + DayText(today) +
                         " mogły już zostać wysłane: ten dzień może dotrzeć do odbiorcy drugi raz");
    }
    CommitKonfigDate(*wykazy, log, restart, kKonfigGroup, kKonfigName, -1, commitWait);
    return restart;
}
