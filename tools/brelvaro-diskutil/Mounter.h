#pragma once
// Mounts one volume for the desktop user, choosing the driver the way the
// disk manager expects: NTFS goes to our driver (mount.brelvaro --auto) while
// the marker lies in the shared container, and any device does while a format
// request for it waits there. When our driver declines or fails, the
// system's driver for the file system mounts it: NTFS read-only, exFAT and
// FAT owned by the user. The drivers' own messages reach stderr unchanged.
#include <filesystem>
#include <string>

#include "tools/brelvaro-diskutil/DesktopUser.h"
#include "tools/brelvaro-diskutil/MountPoints.h"

namespace brelvaro::diskutil {

struct VolumeToMount {
    std::string name;       // kernel name
    std::string fileSystem; // as libblkid names it; may be empty
    std::string label;
};

class Mounter {
public:
    explicit Mounter(DesktopUser user);

    // Returns the mount point; throws ToolError when no driver mounted it.
    std::filesystem::path mount(const VolumeToMount& volume) const;

    // The driver program: BRELVARO_MOUNT_HELPER, else mount.brelvaro in /usr/sbin or /sbin.
    static std::string driverProgram();

private:
    bool mountWithDriver(const VolumeToMount& volume, const std::filesystem::path& target) const;
    bool mountWithSystem(const VolumeToMount& volume, const std::filesystem::path& target) const;
    std::string ownerOptions() const;

    DesktopUser m_user;
    MountPoints m_mountPoints;
};

// The kernel serves this file system (listed in /proc/filesystems, or a
// module for it is installed).
bool kernelHasFileSystem(const std::string& type);

} // namespace brelvaro::diskutil
