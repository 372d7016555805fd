#pragma once
// NTFS time: 100-nanosecond intervals since 1601-01-01 00:00:00 UTC. Both
// conversions are exact: every NTFS time a Date can hold comes back unchanged.
#include <cstdint>

#include "extension/device/Clock.h"

namespace brelvaro::ntfs {

constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
// NTFS time of 1970-01-01.
constexpr std::uint64_t ntfsTimeOf1970 = std::uint64_t(secondsFrom1601To1970) * device::Ticks::period::den;

// Times from about the year 31,000 on, past what a Date holds, give Date::max().
device::Date dateFromNTFSTime(std::uint64_t time);
// Dates before 1601 give 0, the first NTFS time; Date::max(), which stands
// for every later time, gives the last one. Nothing wraps.
std::uint64_t ntfsTimeFromDate(device::Date date);

} // namespace brelvaro::ntfs
