#pragma once
// A clock that shows the time the test sets.
#include "app/platform/Clock.h"

class FakeClock final : public brelvaro::platform::Clock {
public:
    QDateTime time = QDateTime(QDate(2026, 5, 4), QTime(14, 3, 27));
    QDateTime now() const override { return time; }
};
