#pragma once
// A mount table that holds what the test puts in it.
#include "app/platform/MountTable.h"

class FakeMountTable final : public brelvaro::platform::MountTable {
public:
    QList<brelvaro::platform::MountEntry> entries;
    QList<brelvaro::platform::MountEntry> read() const override { return entries; }
};
