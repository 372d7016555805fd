#pragma once
// A clock that always tells the same time, for reproducible time fields.
#include "device/Clock.h"

class FixedClock : public Clock {
public:
    explicit FixedClock(double unixSeconds) : date(dateFromUnixSeconds(unixSeconds)) {}
    Date now() const override { return date; }
    Date date;
};
