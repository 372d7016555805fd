#pragma once
// NTFS time: 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
#include <cstdint>

#include "device/Clock.h"

constexpr double secondsFrom1601To1970 = 11644473600.0;

Date dateFromNTFSTime(std::uint64_t time);
// Dates outside what 64 bits of NTFS time can hold are clamped to the nearest
// end (1601-01-01, or the last representable instant) rather than wrapped; a
// date that is not a number gives 0.
std::uint64_t ntfsTimeFromDate(Date date);
