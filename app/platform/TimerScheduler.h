#pragma once
// Delays through single-shot QTimers of the context's thread.
#include "app/platform/Scheduler.h"

namespace brelvaro::platform {

class TimerScheduler final : public Scheduler {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) override;
};

} // namespace brelvaro::platform
