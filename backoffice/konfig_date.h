#pragma once
// Dates held in the back-office table Konfig (ParGrupa, ParNazwa, ParWartosc), stored as
// compact date-time text (TdtTools form 13).

#include <chrono>
#include <string>

#include "backoffice/business.h"
#include "platform/date_time.h"
#include "platform/log_sink.h"

// The row name: name + "_" + index when index >= 0, the name itself for -1.
std::string KonfigRowName(const std::string& name, int index);

// The date of the first row of the group and name; 0 when there is none. Raises on a
// database error or a stored text that is not a compact date-time.
TDateTime ReadKonfigDate(TDmTarvaWDWykazy& wykazy, const std::string& group,
                         const std::string& name, int index);

// Replaces the rows of the group and name by one row holding `value`. Runs in a
// transaction of its own unless one is open already (that one is neither committed nor
// rolled back here). Raises on failure after logging it when a log is given.
void WriteKonfigDate(TDmTarvaWDWykazy& wykazy, TLogSink* log, TDateTime value,
                     const std::string& group, const std::string& name, int index);

// How long the commit of an exported period's date waits for a back office that another
// writer holds, before the period fails.
inline constexpr std::chrono::milliseconds kKonfigCommitWait{60'000};

// WriteKonfigDate for the end of an exported period, waiting up to `wait` while the back
// office is busy: a failed attempt is repeated until the time is up or the connection is
// lost. On SQL Server each attempt waits for locks as long as time is left; with SQLite an
// attempt waits what the driver's busy time-out allows (its Timeout option), so the last
// attempt may end that much after `wait`. Raises the last failure after the SEVERE line. A
// caller's open transaction gets one attempt only.
void CommitKonfigDate(TDmTarvaWDWykazy& wykazy, TLogSink* log, TDateTime value,
                      const std::string& group, const std::string& name, int index,
                      std::chrono::milliseconds wait = kKonfigCommitWait);
