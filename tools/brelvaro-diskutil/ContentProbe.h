#pragma once
// Finds out what a block device holds. Where udevd runs, its database
// already has the answer and every user can read it; elsewhere the device is
// probed with libblkid, which needs read access to the node (root).
// Owns one udev context for its lifetime.
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/brelvaro-diskutil/BlockDevice.h"

struct udev;

namespace brelvaro::diskutil {

class ContentProbe {
public:
    ContentProbe();
    ~ContentProbe();
    ContentProbe(const ContentProbe&) = delete;
    ContentProbe& operator=(const ContentProbe&) = delete;

    // A partition of the disk, as sysfs names and numbers it.
    struct Extent {
        std::string name;
        unsigned number = 0;
    };
    // A whole disk: its table, or the file system it holds without one, and
    // for each partition its file system and its entry type in the table.
    // Without the database the disk's node is read for the table and each
    // partition's own node for its file system: the kernel keeps the pages of
    // a disk and of its partitions apart, so a file system just written
    // through the partition may not yet show through the disk's node.
    struct DiskAnswer {
        DeviceContent content;
        std::map<std::string, DeviceContent> partitions;
    };
    DiskAnswer probeDisk(const std::string& name, const std::vector<Extent>& partitions) const;
    // One partition's file system and type.
    DeviceContent probePartition(const std::string& name) const;
    // The file system as it is on the device this moment, read with libblkid
    // whatever the database says (after a format the database lags).
    static DeviceContent probeFileSystem(const std::string& name);

private:
    static DeviceContent fileSystemAt(int fd);
    bool fromDatabase(const std::string& name, DeviceContent& content) const;

    struct udev* m_udev = nullptr;
};

} // namespace brelvaro::diskutil
