#pragma once
// Unmounts volumes. A plain unmount goes through umount(8), whose messages
// the disk manager shows, and then waits until the device can be opened
// exclusively, so that the next command finds it free (a FUSE driver lets go
// of its device a moment after the unmount). A forced one first aborts the
// connection of a FUSE driver, so that open files cannot hold it, detaches
// a volume that is still busy, and does not wait for its last user. Only
// mount-point directories the tool made are removed afterwards.
#include <chrono>
#include <string>
#include <vector>

#include "tools/brelvaro-diskutil/MountTable.h"

namespace brelvaro::diskutil {

class Unmounter {
public:
    explicit Unmounter(bool force) : m_force(force) {}

    // Every mount in entries, the last mounted first; throws ToolError when one stays.
    void unmount(const std::vector<MountEntry>& entries) const;

    // Waits until the node can be opened exclusively; false after the limit.
    static bool waitUntilFree(const std::string& devicePath,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void unmountOne(const MountEntry& entry) const;

    bool m_force;
};

} // namespace brelvaro::diskutil
