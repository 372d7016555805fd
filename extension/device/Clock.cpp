#include "extension/device/Clock.h"

#include <cmath>

namespace brelvaro::device {

Date dateFromUnixSeconds(double seconds)
{
    if (std::isnan(seconds))
        return Date::min();
    // Whole seconds and the fraction apart: a double near today holds only
    // every 16th tick, but every whole second and the fraction's digits.
    const double whole = std::floor(seconds);
    constexpr double ticksPerSecond = double(Ticks::period::den);
    constexpr double maxSeconds = double(INT64_MAX / Ticks::period::den);
    if (whole >= maxSeconds)
        return Date::max();
    if (whole <= -maxSeconds)
        return Date::min();
    return Date(std::chrono::duration_cast<Ticks>(std::chrono::seconds(std::int64_t(whole)))
                + Ticks(std::llround((seconds - whole) * ticksPerSecond)));
}

double unixSeconds(Date date)
{
    const auto whole = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch());
    return double(whole.count()) + double((date.time_since_epoch() - whole).count()) / double(Ticks::period::den);
}

Date SystemClock::now() const
{
    return std::chrono::floor<Ticks>(std::chrono::system_clock::now());
}

const SystemClock& SystemClock::shared()
{
    static const SystemClock clock;
    return clock;
}

} // namespace brelvaro::device
