/*
 * Supplies the system time as a Date, through one shared, stateless SystemClock.
 */
#include "device/Clock.h"

Date SystemClock::now() const
{
    return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now());
}

const SystemClock& SystemClock::shared()
{
    static const SystemClock clock;
    return clock;
}
