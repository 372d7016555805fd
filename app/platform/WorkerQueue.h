#pragma once
// Moves blocking work off the UI thread: the work runs on a thread of Qt's
// global pool and its result is handed to a callback on the app's main
// thread, exactly once. The callback belongs to a context object of the main
// thread; when the context is gone by then, the result is dropped.
#include <functional>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace brelvaro::platform {

class WorkerQueue {
public:
    template<typename Result>
    static void run(QObject* context, std::function<Result()> work, std::function<void(Result)> done)
    {
        QPointer<QObject> receiver(context);
        QThreadPool::globalInstance()->start([receiver, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work());
            // The application object outlives every context; the context
            // itself is checked on its own thread, where it can be deleted.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [receiver, done = std::move(done), result] {
                    if (receiver)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    }
};

} // namespace brelvaro::platform
