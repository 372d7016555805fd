#pragma once
// Hands out a fixed snapshot (or none), delivered later on the main loop as
// the real fetch is. Counts the fetches.
#include <QMetaObject>
#include <QPointer>

#include "app/platform/DiskDescriptions.h"

class FakeDiskDescriptions final : public brelvaro::platform::DiskDescriptions {
public:
    std::optional<brelvaro::platform::DescriptionSnapshot> snapshot;
    int fetches = 0;

    void fetch(QObject* context,
               std::function<void(std::optional<brelvaro::platform::DescriptionSnapshot>)> done) override
    {
        ++fetches;
        QMetaObject::invokeMethod(
            context, [done = std::move(done), copy = snapshot] { done(copy); }, Qt::QueuedConnection);
    }
};
