#pragma once
// Engine dates as the host's timespec: whole seconds rounded down, and the
// nanoseconds within that second.
#include <cmath>
#include <ctime>

#include "device/Clock.h"

inline timespec timespecFromDate(Date date)
{
    const double seconds = unixSeconds(date);
    const double whole = std::floor(seconds);
    long nanoseconds = long((seconds - whole) * 1e9);
    if (nanoseconds > 999999999)
        nanoseconds = 999999999;
    if (nanoseconds < 0)
        nanoseconds = 0;
    return {time_t(whole), nanoseconds};
}
