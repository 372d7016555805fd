#pragma once
// The kernel's mount table, read afresh on every call.
#include <QList>

#include "app/platform/MountEntry.h"

namespace brelvaro::platform {

class MountTable {
public:
    virtual ~MountTable() = default;
    // In the kernel's order; empty when the table cannot be read.
    virtual QList<MountEntry> read() const = 0;
};

} // namespace brelvaro::platform
