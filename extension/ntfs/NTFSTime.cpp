#include "ntfs/NTFSTime.h"

#include <cmath>

Date dateFromNTFSTime(std::uint64_t time)
{
    return dateFromUnixSeconds(double(time) / 10000000.0 - secondsFrom1601To1970);
}

std::uint64_t ntfsTimeFromDate(Date date)
{
    double ticks = (unixSeconds(date) + secondsFrom1601To1970) * 10000000.0;
    if (std::isnan(ticks) || ticks <= 0)
        return 0;
    // 2^64 is the first double that no longer fits.
    if (ticks >= 18446744073709551616.0)
        return UINT64_MAX;
    return std::uint64_t(ticks);
}
