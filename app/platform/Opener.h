#pragma once
// Shows a folder to the user in the desktop's file manager.
#include <QString>

namespace brelvaro::platform {

class Opener {
public:
    virtual ~Opener() = default;
    virtual void openFolder(const QString& path) = 0;
};

} // namespace brelvaro::platform
