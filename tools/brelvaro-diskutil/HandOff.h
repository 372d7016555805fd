#pragma once
// The steps of the disk manager's format hand-off that need the shared
// container, which only root may write: the old result is deleted, the
// request written (its "bytes" exactly as the driver's device resource
// counts them), the partition unmounted by force and mounted again, so that
// the driver formats it while the mount comes up, and the result read once.
#include <string>

#include "tools/brelvaro-diskutil/DesktopUser.h"

namespace brelvaro::diskutil {

class HandOff {
public:
    // format: "ntfs", "exfat" or "fat32"; name: the label, as the app cleaned it.
    HandOff(std::string format, std::string name, std::string partition, DesktopUser user);

    // The driver's answer ("ok" on success), or "keine Rückmeldung der
    // Erweiterung". Throws ToolError when the request could not be placed.
    std::string run() const;

private:
    std::string m_format;
    std::string m_name;
    std::string m_partition;
    DesktopUser m_user;
};

} // namespace brelvaro::diskutil
