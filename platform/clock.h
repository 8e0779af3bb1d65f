#pragma once
// The local wall clock, replaceable by tests.

#include <functional>

#include "platform/date_time.h"

using TClockFunction = std::function<TDateTime()>;

// Current local date-time with milliseconds.
TDateTime CurrentLocalTime();

// Replaces the clock for the whole process; an empty function restores the system clock.
void SetClockForTesting(TClockFunction clock);
