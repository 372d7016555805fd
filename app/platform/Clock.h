#pragma once
// The wall clock, for protocol times and the time stamps of hand-off requests.
#include <QDateTime>

namespace brelvaro::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

} // namespace brelvaro::platform
