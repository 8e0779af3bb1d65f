/*
 * CurrentLocalTime returns the test clock's value when one is set, otherwise the system time
 * broken down with localtime_r plus the millisecond remainder. One mutex guards the test clock.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace {

std::mutex clockMutex;
TClockFunction testClock;

TDateTime SystemLocalTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // The milliseconds past the epoch modulo 1000 give the fraction, for example 1 234 ms gives
    // 234.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return TdtTools::Encode({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec, static_cast<int>(millis)});
}

}  // namespace

TDateTime CurrentLocalTime() {
    {
        // The test clock is called while this non-recursive lock is held, so it must not call
        // SetClockForTesting.
        std::lock_guard lock(clockMutex);
        if (testClock) {
            return testClock();
        }
    }
    return SystemLocalTime();
}

void SetClockForTesting(TClockFunction clock) {
    std::lock_guard lock(clockMutex);
    testClock = std::move(clock);
}
