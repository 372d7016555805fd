#pragma once
// Finds out what a block device holds. Where udevd runs, its database
// already has the answer and every user can read it; elsewhere the device is
// probed with libblkid, which needs read access to the node (root).
// Owns one udev context for its lifetime.
#include <map>
#include <string>

#include "BlockDevice.h"

struct udev;

namespace brelvaro::diskutil {

class ContentProbe {
public:
    ContentProbe();
    ~ContentProbe();
    ContentProbe(const ContentProbe&) = delete;
    ContentProbe& operator=(const ContentProbe&) = delete;

    // A whole disk: its table, or the file system it holds without one, and
    // the entry type of each partition by number.
    struct DiskAnswer {
        DeviceContent content;
        std::map<unsigned, std::string> partitionTypes;
    };
    DiskAnswer probeDisk(const std::string& name) const;
    // One partition's file system; its type comes from the disk's table.
    DeviceContent probePartition(const std::string& name) const;
    // The file system as it is on the device this moment, read with libblkid
    // whatever the database says (after a format the database lags).
    static DeviceContent probeFileSystem(const std::string& name);

private:
    bool fromDatabase(const std::string& name, DeviceContent& content) const;

    struct udev* m_udev = nullptr;
};

} // namespace brelvaro::diskutil
