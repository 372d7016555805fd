#pragma once
// The system's clock, in local time.
#include "app/platform/Clock.h"

namespace brelvaro::platform {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace brelvaro::platform
