#pragma once
// One line of the kernel's mount table.
#include <QString>

namespace brelvaro::platform {

struct MountEntry {
    QString from;  // what is mounted, for example /dev/sdb1
    QString path;  // where
    QString type;  // file-system type; our driver's FUSE mounts read "brelvaro"
    bool readOnly = false;

    bool operator==(const MountEntry&) const = default;
};

} // namespace brelvaro::platform
