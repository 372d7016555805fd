/*
 * Turns each call into one precise QTimer shot that runs callback in context's thread.
 */
#include "app/platform/TimerScheduler.h"

#include <QTimer>

namespace brelvaro::platform {

void TimerScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback)
{
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(callback));
}

} // namespace brelvaro::platform
