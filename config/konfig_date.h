#pragma once
// Dates held in the back-office table Konfig (ParGrupa, ParNazwa, ParWartosc), stored as
// compact date-time text (TdtTools form 13).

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
