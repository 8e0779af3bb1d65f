// The period plan: the periods due by the schedule, and the Konfig record of how far the
// export has got.

#include "export/period_plan.h"

#include "backoffice/business.h"
#include "backoffice/konfig_date.h"
#include "config/instance_settings.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "log/event_log.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"

TPeriodPlan::TPeriodPlan(const TExportStage& stage, std::chrono::milliseconds commitWait_)
    : TExportStage(stage), commitWait(commitWait_) {}

std::optional<TPlannedPeriods> TPeriodPlan::Due(TDateTime sendFromDate) {
    // Cleared on every call so a flag set by RestartAfterClockJump on an earlier pass does not
    // carry into this one.
    konfigKeptAhead = false;
    TPlannedPeriods due;
    // The server's clock, not the local one, and cut to midnight, so the last scheduled period
    // ends at the start of today.
    const TDateTime dateTo = TdtTools::Date(Database().PobierzCzasSerwera());
    TDateTime dateFrom = TdtTools::Date(Recorded());
    if (TdtTools::WholeDay(dateFrom) > TdtTools::WholeDay(dateTo)) {
        dateFrom = RestartAfterClockJump(dateFrom, dateTo);
    }
    // Taken before the fallbacks below, so RecordedUntil stays 0 when Konfig holds no end, even
    // though the periods then start from the first sale or `sendFromDate`.
    due.RecordedUntil = dateFrom;
    due.KeptAhead = konfigKeptAhead;
    if (TdtTools::WholeDay(dateFrom) == 0) {
        dateFrom = FirstExportDate();
    }
    // A recorded end on day 5 with `sendFromDate` on day 10 starts the periods on day 10; an
    // earlier `sendFromDate` changes nothing.
    if (dateFrom < sendFromDate) {
        dateFrom = sendFromDate;
    }
    // Still zero here when FirstExportDate could not read a date and `sendFromDate` did not raise
    // it.
    if (TdtTools::WholeDay(dateFrom) == 0) {
        Log(SEVERE, "Nie udało się ustalić daty pierwszego eksportu. Nie wykonuje eksportu",
            {TEventKind::PassFailed});
        return std::nullopt;
    }
    due.Periods = Schedule({dateFrom, dateTo});
    return due;
}

std::vector<TExportPeriod> TPeriodPlan::Schedule(const TExportPeriod& range) {
    // The schedule settings are read again on each call, so a changed frequency takes effect on
    // the next pass.
    const TInstanceSettings settings = ReadInstanceSettings(*config);
    auto list = SchedulePeriods(range.From, range.To, settings.Frequency.Value,
                                settings.Weekday.Value, settings.MonthDay.Value);
    if (!list.empty()) {
        // One booking query covers the whole span from the first period's start to the last one's
        // end. For five daily periods whose newest booking falls in the third, `holding` is 3 and
        // the last two are dropped; with no booking at all, `holding` is 0 and the list empties.
        const std::size_t holding =
            PeriodsUpToBooking(list, NewestBooking(list.front().first, list.back().second));
        if (holding < list.size()) {
            // Ends are exclusive, so the last day shown is the day before `second`.
            Log(FINE, "Przedziały od " + TdtTools::ToRegionalDateText(list[holding].first) +
                          " do " +
                          TdtTools::ToRegionalDateText(TdtTools::Date(list.back().second) - 1) +
                          " nie mają jeszcze sprzedaży: zostają na następny przebieg");
            list.resize(holding);
        }
    }
    std::vector<TExportPeriod> periods;
    for (const auto& [from, to] : list) {
        periods.push_back({from, to});
        Log(FINE, "Dodano przedział do wysyłki: " + TdtTools::ToRegionalDateText(from) + " - " +
                      TdtTools::ToRegionalDateText(TdtTools::Date(to) - 1));
    }
    return periods;
}

TDateTime TPeriodPlan::FirstExportDate() {
    TDateTime result = 0;
    try {
        TKMQuery query;
        Database().PowiazQuery(query);
        query.SetForwardOnly(true);
        query.GetSQL() = std::string("select min(DataCzas) as data from Paragon where TypPar = ") +
                         "0" + "\r\n" + " and Aktywny <> 0\r\n";
        query.Open();
        if (!query.Eof()) {
            const TMField* field = query.FieldByName("data");
            if (!field->GetIsNull()) {
                result = TdtTools::Date(field->GetAsDateTime());
            }
        }
        query.Close();
        query.GetSQL() = std::string("select min(Data) as data from Dok where TypDok = ") + "21" +
                         " and Aktywny <> 0";
        query.Open();
        if (!query.Eof()) {
            const TMField* field = query.FieldByName("data");
            if (!field->GetIsNull()) {
                const TDateTime documents = TdtTools::Date(field->GetAsDateTime());
                // `result == 0` lets the document date stand when no receipt date was found.
                if (TdtTools::WholeDay(documents) < TdtTools::WholeDay(result) || result == 0) {
                    result = documents;
                }
            }
        }
        query.Close();
        if (result == 0) {
            result = TdtTools::Date(Database().PobierzCzasSerwera());
            Log(INFO,
                "Nie znaleziono w bazie żadnego paragonu. Przymuję date dzisiejszą jako date "
                "ostatniego eksportu (dzisiaj godzina 00:00:00).");
            // Written at once, so the next pass finds a recorded end through Recorded and does not
            // search again.
            WriteKonfigDate(*wykazy, log, result, kKonfigGroup, kKonfigName, -1);
        }
    } catch (const EDatabaseWait&) {
        // The pass ends with the one line that names what the back office did not answer.
        throw;
    } catch (const std::exception& error) {
        // The 0 returned here makes Due write its SEVERE line and export nothing.
        LogException(&error, "Problem podczas odczytu daty pierwszego paragonu.");
        return 0;
    } catch (...) {
        LogException(nullptr, "Problem podczas odczytu daty pierwszego paragonu.");
        return 0;
    }
    return result;
}

TDateTime TPeriodPlan::Recorded() {
    return ReadKonfigDate(*wykazy, kKonfigGroup, kKonfigName, -1);
}

void TPeriodPlan::Record(TDateTime periodEnd) {
    // This commit waits up to `commitWait` for a busy back office, which the Konfig write in
    // FirstExportDate does not.
    CommitKonfigDate(*wykazy, log, periodEnd, kKonfigGroup, kKonfigName, -1, commitWait);
}
