#pragma once
// A clock that always tells the same time, for reproducible time fields.
#include "extension/device/Clock.h"

class FixedClock : public brelvaro::device::Clock {
public:
    explicit FixedClock(double unixSeconds) : date(brelvaro::device::dateFromUnixSeconds(unixSeconds)) {}
    brelvaro::device::Date now() const override { return date; }
    brelvaro::device::Date date;
};
