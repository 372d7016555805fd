#pragma once
// Erases a whole disk (new table with one data partition) or one partition
// with a system format. Every check runs before the first write: the device
// is the one the user chose (its lock key), it is not holding the system
// (/, /boot, swap, a device-mapper or RAID member) nor mounted outside the
// desktop's mount points, it is writable, and the new partition is big
// enough. Volumes the desktop mounted from it are unmounted first.
#include <optional>
#include <string>

#include "tools/brelvaro-diskutil/BlockDevice.h"
#include "tools/brelvaro-diskutil/EraseFormat.h"
#include "tools/brelvaro-diskutil/PartitionTable.h"

namespace brelvaro::diskutil {

class MountTable;

struct EraseOrder {
    EraseFormat format = EraseFormat::exFAT;
    std::string name;                   // as given; reduced for mkfs
    std::optional<std::string> expectedKey;
};

class Eraser {
public:
    Eraser(const Disk& disk, const MountTable& mounts) : m_disk(disk), m_mounts(mounts) {}

    // Returns the new partition's identifier. Throws ToolError.
    std::string eraseDisk(const EraseOrder& order, Scheme scheme) const;
    void eraseVolume(const EraseOrder& order, const Partition& partition) const;

private:
    void checkIdentity(const EraseOrder& order) const;
    // Refuses when the device or what lies behind it is in use other than
    // by the desktop's own mounts, which it returns.
    std::vector<struct MountEntry> checkUse(const std::string& devicePath) const;
    void checkFree(const std::string& devicePath) const;
    void makeFileSystem(const EraseOrder& order, const std::string& partitionName) const;

    const Disk& m_disk;
    const MountTable& m_mounts;
};

} // namespace brelvaro::diskutil
