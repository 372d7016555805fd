#pragma once
// Remembers the folders it was asked to open.
#include <QStringList>

#include "app/platform/Opener.h"

class FakeOpener final : public brelvaro::platform::Opener {
public:
    QStringList opened;
    void openFolder(const QString& path) override { opened.append(path); }
};
