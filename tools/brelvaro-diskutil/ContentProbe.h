#pragma once
// Finds out what a block device holds. Where udevd runs, its database
// already has the answer and every user can read it; elsewhere the device is
// probed with libblkid, which needs read access to the node (root).
// Owns one udev context for its lifetime.
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "BlockDevice.h"

struct udev;

namespace brelvaro::diskutil {

class ContentProbe {
public:
    ContentProbe();
    ~ContentProbe();
    ContentProbe(const ContentProbe&) = delete;
    ContentProbe& operator=(const ContentProbe&) = delete;

    // Where a partition lies on its disk, as sysfs gives it.
    struct Extent {
        std::string name;
        unsigned number = 0;
        std::uint64_t startBytes = 0;
        std::uint64_t sizeBytes = 0;
    };
    // A whole disk: its table, or the file system it holds without one, and
    // for each partition its file system and its entry type in the table.
    // Without the database the disk is opened once, and its partitions are
    // probed through that one descriptor: the kernel drops a block device's
    // cached pages at its last close, so every further open would read the
    // same sectors again.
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
    static DeviceContent fileSystemAt(int fd, std::uint64_t offsetBytes, std::uint64_t sizeBytes);
    bool fromDatabase(const std::string& name, DeviceContent& content) const;

    struct udev* m_udev = nullptr;
};

} // namespace brelvaro::diskutil
