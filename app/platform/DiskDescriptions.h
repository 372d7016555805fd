#pragma once
// Where the model gets device descriptions from: one snapshot per refresh.
#include <functional>
#include <optional>

#include <QObject>

#include "app/platform/DescriptionSnapshot.h"

namespace brelvaro::platform {

class DiskDescriptions {
public:
    virtual ~DiskDescriptions() = default;
    // Fetches a snapshot off the UI thread and hands it to done on the main
    // thread, unless context is gone by then; none when none could be had.
    virtual void fetch(QObject* context, std::function<void(std::optional<DescriptionSnapshot>)> done) = 0;
};

} // namespace brelvaro::platform
