#include "ntfs/NTFSTime.h"

#include <cmath>

Date dateFromNTFSTime(std::uint64_t time)
{
    // Whole seconds and the ticks apart, for the same reason as below.
    return dateFromUnixSeconds(double(time / 10000000u) - secondsFrom1601To1970
                               + double(time % 10000000u) / 10000000.0);
}

std::uint64_t ntfsTimeFromDate(Date date)
{
    double seconds = unixSeconds(date);
    if (std::isnan(seconds))
        return 0;
    // Whole seconds and the fraction apart: a double holds every whole second
    // since 1601 exactly, but near today only every 16th 100-ns tick.
    double whole = std::floor(seconds);
    double since1601 = whole + secondsFrom1601To1970;
    if (since1601 < 0)
        return 0;
    // At or past 2^64 ticks: clamped. The product is coarse, but never so
    // coarse that it misses an overflow.
    if ((seconds + secondsFrom1601To1970) * 10000000.0 >= 18446744073709551616.0)
        return UINT64_MAX;
    std::uint64_t base = std::uint64_t(since1601) * 10000000u;
    std::uint64_t fraction = std::uint64_t(std::llround((seconds - whole) * 10000000.0));
    if (fraction > UINT64_MAX - base)
        return UINT64_MAX;
    return base + fraction;
}
