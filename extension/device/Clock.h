#pragma once
// Dates and the clock. The engine asks a Clock for "now" so that tests can fix it.
#include <chrono>

// Seconds since 1970-01-01 UTC, in double precision (NTFS times convert through it).
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

inline Date dateFromUnixSeconds(double seconds) { return Date(std::chrono::duration<double>(seconds)); }
inline double unixSeconds(Date date) { return date.time_since_epoch().count(); }

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock : public Clock {
public:
    Date now() const override;
    static const SystemClock& shared();
};
