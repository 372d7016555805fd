#pragma once
// Runs a callback later on the main thread, for the model's debounced
// refresh. A callback whose context object is gone by then is dropped.
#include <chrono>
#include <functional>

#include <QObject>

namespace brelvaro::platform {

class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) = 0;
};

} // namespace brelvaro::platform
