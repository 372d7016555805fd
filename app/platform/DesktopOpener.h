#pragma once
// Opens folders through QDesktopServices, that is the desktop's own handler
// for file URLs (xdg-open on most desktops). Needs a QGuiApplication.
#include "app/platform/Opener.h"

namespace brelvaro::platform {

class DesktopOpener final : public Opener {
public:
    void openFolder(const QString& path) override;
};

} // namespace brelvaro::platform
