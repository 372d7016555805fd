#pragma once
// Dates and the clock. The engine asks a Clock for "now" so that tests can fix it.
#include <chrono>
#include <cstdint>
#include <ratio>

namespace brelvaro::device {

// 100-nanosecond ticks, the unit NTFS counts time in.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
// Whole ticks since 1970-01-01 UTC, so that a time read from disk or given by
// a program is stored back unchanged. Reaches from about 27,000 BC to 31,000 AD.
using Date = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// The nearest tick; seconds beyond what a Date holds give its ends, and a
// value that is not a number gives the earliest.
Date dateFromUnixSeconds(double seconds);
// Seconds since 1970, rounded to what a double holds: for display and for
// comparisons at a coarser grain.
double unixSeconds(Date date);

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock : public Clock {
public:
    // The system's time, its nanoseconds below the tick dropped.
    Date now() const override;
    static const SystemClock& shared();
};

} // namespace brelvaro::device
