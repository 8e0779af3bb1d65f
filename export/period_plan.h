#pragma once
// The period plan: which complete periods a pass exports, by the schedule, and the Konfig
// row that records how far the export has got (the end of the last exported period).

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "export/export_stage.h"
#include "platform/date_time.h"

// The Konfig row holding the end of the last exported period.
inline constexpr char kKonfigGroup[] = "BrovikKonfig";
inline constexpr char kKonfigName[] = "Eksport";

// Schedule values of "CzestoscWysylki".
constexpr int kScheduleDaily = 0;
constexpr int kScheduleWeekly = 1;
constexpr int kScheduleMonthly = 2;

// The periods from `from` to `to` for a schedule: frequency 1 weekly (weekday 1 = Monday
// ... 7 = Sunday, above 7 read as 1), 2 monthly (day of the month, above 31 read as 1),
// anything else daily. Only complete periods.
std::vector<std::pair<TDateTime, TDateTime>> SchedulePeriods(TDateTime from, TDateTime to,
                                                             int frequency, int weekday,
                                                             int monthDay);

// How many of the periods (ascending), from the first, reach the booking time `newest`:
// the periods after the one holding it hold no sale yet. 0 when `newest` is 0 (none).
std::size_t PeriodsUpToBooking(const std::vector<std::pair<TDateTime, TDateTime>>& periods,
                               TDateTime newest);

// One period of the export: from its start to its end (exclusive).
struct TExportPeriod {
    TDateTime From = 0;
    TDateTime To = 0;
    bool operator==(const TExportPeriod&) const = default;
};

// What a pass has to export.
struct TPlannedPeriods {
    // Ascending; empty when none is due.
    std::vector<TExportPeriod> Periods;
    // The end Konfig records for the last exported period; 0 when there is none.
    TDateTime RecordedUntil = 0;
    // Konfig records an end after today and keeps it: nothing is exported.
    bool KeptAhead = false;
};

class TPeriodPlan : public TExportStage {
public:
    // `commitWait`: how long a commit of a period's end waits for a busy back office.
    TPeriodPlan(const TExportStage& stage, std::chrono::milliseconds commitWait);

    void SetCommitWait(std::chrono::milliseconds wait) { commitWait = wait; }

    // The periods due from the end Konfig records (without one, from the first sale; never
    // before `sendFromDate`) up to today, by the schedule. None when no date to start from
    // can be found (the SEVERE line written). Raises what the back office raises.
    std::optional<TPlannedPeriods> Due(TDateTime sendFromDate);
    // The periods of `range` by the schedule, up to the one holding the newest booking
    // (Zmiana) of a receipt or document the export takes: later periods hold no sale yet
    // and stay for a later pass, so the recorded end never passes the newest data.
    std::vector<TExportPeriod> Schedule(const TExportPeriod& range);
    // The latest booking time (Zmiana) of the receipts and documents the export takes, at
    // or after `from` (0: no lower limit) and before `to`; 0 when there is none.
    TDateTime NewestBooking(TDateTime from, TDateTime to);
    // The day of the first receipt or document; without any, today (recorded in Konfig at
    // once). 0 when it cannot be read (logged).
    TDateTime FirstExportDate();
    // The end Konfig records for the last exported period (0: none); raises when it cannot
    // be read.
    TDateTime Recorded();
    // Records `periodEnd` as the end of the last exported period; raises when the commit
    // fails (it may have gone through all the same: Recorded tells).
    void Record(TDateTime periodEnd);

private:
    // The recorded end `recorded` lies after `today`: the clock was ahead when it was
    // written, or is behind now. Says so, and gives the date to export from: the end of the
    // day of the newest booking before today, recorded in Konfig at once; or `recorded`
    // itself (konfigKeptAhead) when there is no such booking, or when bookings already
    // recorded as exported lie after today (moving back would send those days again).
    TDateTime RestartAfterClockJump(TDateTime recorded, TDateTime today);

    // The last export date lies after today and stays: nothing is exported.
    bool konfigKeptAhead = false;
    std::chrono::milliseconds commitWait;
};
