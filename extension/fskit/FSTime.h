#pragma once
// Engine dates as the host's timespec and back, exact to the 100-ns tick.
#include <chrono>
#include <cstdint>
#include <ctime>

#include "extension/device/Clock.h"

namespace brelvaro::fskit {

// Whole seconds rounded down, and the nanoseconds within that second.
inline timespec timespecFromDate(device::Date date)
{
    const auto whole = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch());
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch() - whole);
    return {time_t(whole.count()), long(nanoseconds.count())};
}

// Nanoseconds below the tick are dropped; seconds beyond what a Date holds
// give its ends.
inline device::Date dateFromTimespec(const timespec& time)
{
    constexpr std::int64_t ticksPerSecond = device::Ticks::period::den;
    constexpr std::int64_t maxSeconds = INT64_MAX / ticksPerSecond - 1;
    if (time.tv_sec > maxSeconds)
        return device::Date::max();
    if (time.tv_sec < -maxSeconds)
        return device::Date::min();
    std::int64_t ticks = std::int64_t(time.tv_sec) * ticksPerSecond;
    // tv_nsec is 0 to 999,999,999 in a valid timespec; floor either way.
    std::int64_t nanoseconds = time.tv_nsec;
    std::int64_t tickPart = nanoseconds >= 0 ? nanoseconds / 100 : -((-nanoseconds + 99) / 100);
    return device::Date(device::Ticks(ticks + tickPart));
}

} // namespace brelvaro::fskit
