#pragma once
// Ejects a disk: unmounts every volume on it (whatever driver serves it),
// flushes, and then lets go of the medium as its kind allows: a disk image's
// loop device loses its partition nodes and is detached; a USB or SCSI disk
// is removed from the system and its port powered off; an SD card is only
// announced as ready to be taken out.
#include <string>

#include "tools/brelvaro-diskutil/BlockDevice.h"

namespace brelvaro::diskutil {

class MountTable;

class Ejector {
public:
    // Returns the German line to print; throws ToolError.
    std::string eject(const Disk& disk, const MountTable& mounts) const;

private:
    void detachLoop(const Disk& disk) const;
    void waitForDetach(const Disk& disk) const;
    void removeScsiDevice(const Disk& disk) const;
};

} // namespace brelvaro::diskutil
