/*
 * Converts between NTFS times and Dates by shifting the epoch, clamping at the ends of either
 * range.
 */
#include "extension/ntfs/NTFSTime.h"

namespace brelvaro::ntfs {

device::Date dateFromNTFSTime(std::uint64_t time)
{
    // Subtracting this way round keeps the unsigned difference positive; it is negated only once
    // signed.
    if (time < ntfsTimeOf1970)
        return device::Date(device::Ticks(-std::int64_t(ntfsTimeOf1970 - time)));
    const std::uint64_t since1970 = time - ntfsTimeOf1970;
    if (since1970 >= std::uint64_t(INT64_MAX))
        return device::Date::max();
    return device::Date(device::Ticks(std::int64_t(since1970)));
}

std::uint64_t ntfsTimeFromDate(device::Date date)
{
    // Tested before the shift, which would otherwise yield an ordinary finite time.
    if (date == device::Date::max())
        return UINT64_MAX;
    const std::int64_t ticks = date.time_since_epoch().count();
    if (ticks < -std::int64_t(ntfsTimeOf1970))
        return 0;
    // Unsigned: from -ntfsTimeOf1970 up to INT64_MAX every sum fits.
    return std::uint64_t(ticks) + ntfsTimeOf1970;
}

} // namespace brelvaro::ntfs
