#include "tools/brelvaro-diskutil/Descriptions.h"

#include <sys/statvfs.h>

#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/LockKey.h"
#include "tools/brelvaro-diskutil/MountTable.h"
#include "tools/brelvaro-diskutil/PartitionTypes.h"

namespace brelvaro::diskutil {
namespace {
// What is mounted from one device, as the descriptions show it.
struct Volume {
    std::string kind;
    std::string path;
    bool readOnly = false;
    std::optional<std::uint64_t> freeBytes;
};

Volume volumeOf(const std::string& name, const DeviceContent& content, const MountTable& mounts)
{
    Volume volume;
    volume.kind = volumeKind(content.fileSystem);
    std::vector<MountEntry> found = mounts.mountsOf(devicePath(name));
    if (found.empty())
        return volume;
    const MountEntry& mount = found.front();
    volume.path = mount.target;
    volume.readOnly = mount.readOnly;
    if (isDriverMountType(mount.type))
        volume.kind = "brelvaro";
    struct statvfs status {};
    if (::statvfs(mount.target.c_str(), &status) == 0)
        volume.freeBytes = std::uint64_t(status.f_bavail) * status.f_frsize;
    return volume;
}

void describeVolume(PlistNode& node, const std::string& name, const DeviceContent& content, const MountTable& mounts)
{
    const Volume volume = volumeOf(name, content, mounts);
    if (!volume.kind.empty()) {
        node.setText("DAVolumeKind", volume.kind);
        node.setText("DAVolumeName", content.label);
    }
    if (!volume.path.empty()) {
        node.setText("DAVolumePath", volume.path);
        node.setFlag("DAVolumeMountedReadOnly", volume.readOnly);
    }
    if (volume.freeBytes)
        node.setNumber("DAVolumeFreeSpace", *volume.freeBytes);
}

// What every description of a disk's devices shares: the hardware.
void describeDevice(PlistNode& node, const Disk& disk)
{
    node.setText("DADeviceProtocol", disk.protocol);
    node.setFlag("DADeviceInternal", disk.internal);
    node.setFlag("DAMediaRemovable", disk.removable);
    node.setFlag("DAMediaEjectable", disk.ejectable);
    node.setText("DADeviceVendor", disk.vendor);
    node.setText("DADeviceModel", disk.model);
    if (!disk.guid.empty())
        node.setData("DADeviceGUID", disk.guid);
    node.setNumber("DAMediaBlockSize", disk.logicalBlockBytes);
}

void setMediaSize(PlistNode& node, std::uint64_t bytes) { node.setNumber("DAMediaSize", bytes); }
} // namespace

std::string contentOf(const Disk& disk)
{
    if (!disk.content.tableType.empty())
        return schemeName(disk.content.tableType);
    if (!disk.content.fileSystem.empty())
        return wholeDiskContent(disk.content.fileSystem, disk.content.fileSystemVersion);
    return {};
}

std::string contentOf(const Disk& disk, const Partition& partition)
{
    return partitionContent(disk.content.tableType, partition.content.partitionType).value_or("");
}

std::string nameOf(const Disk& disk)
{
    return diskName({ disk.vendor, disk.model, disk.mediaName, disk.protocol == "Disk Image" });
}

std::string lockKeyOf(const Disk& disk) { return lockKey(nameOf(disk), std::int64_t(disk.sizeBytes), disk.guid); }

PlistNode listing(const std::vector<Disk>& disks, const MountTable& mounts)
{
    PlistNode entries = PlistNode::array();
    PlistNode all = PlistNode::array();
    PlistNode whole = PlistNode::array();
    for (const Disk& disk : disks) {
        PlistNode entry = PlistNode::dictionary();
        entry.setText("DeviceIdentifier", disk.name);
        entry.setNumber("Size", disk.sizeBytes);
        entry.setText("Content", contentOf(disk));
        all.appendText(disk.name);
        whole.appendText(disk.name);
        if (disk.content.tableType.empty() && !disk.content.fileSystem.empty()) {
            entry.setText("VolumeName", disk.content.label);
            const std::vector<MountEntry> found = mounts.mountsOf(devicePath(disk.name));
            if (!found.empty())
                entry.setText("MountPoint", found.front().target);
        }
        PlistNode partitions = PlistNode::array();
        for (const Partition& partition : disk.partitions) {
            PlistNode item = PlistNode::dictionary();
            item.setText("DeviceIdentifier", partition.name);
            item.setText("Content", contentOf(disk, partition));
            item.setNumber("Size", partition.sizeBytes);
            if (!partition.content.fileSystem.empty())
                item.setText("VolumeName", partition.content.label);
            const std::vector<MountEntry> found = mounts.mountsOf(devicePath(partition.name));
            if (!found.empty())
                item.setText("MountPoint", found.front().target);
            partitions.appendNode(std::move(item));
            all.appendText(partition.name);
        }
        entry.setNode("Partitions", std::move(partitions));
        entries.appendNode(std::move(entry));
    }
    PlistNode root = PlistNode::dictionary();
    root.setNode("AllDisksAndPartitions", std::move(entries));
    root.setNode("AllDisks", std::move(all));
    root.setNode("WholeDisks", std::move(whole));
    return root;
}

PlistNode description(const Disk& disk, const MountTable& mounts)
{
    PlistNode node = PlistNode::dictionary();
    describeDevice(node, disk);
    node.setText("DAMediaBSDName", disk.name);
    node.setFlag("DAMediaWhole", true);
    node.setFlag("DAMediaWritable", !disk.readOnly);
    node.setText("DAMediaName", disk.mediaName);
    node.setText("DAMediaContent", contentOf(disk));
    setMediaSize(node, disk.sizeBytes);
    if (disk.content.tableType.empty())
        describeVolume(node, disk.name, disk.content, mounts);
    return node;
}

PlistNode description(const Disk& disk, const Partition& partition, const MountTable& mounts)
{
    PlistNode node = PlistNode::dictionary();
    describeDevice(node, disk);
    node.setText("DAMediaBSDName", partition.name);
    node.setFlag("DAMediaWhole", false);
    node.setFlag("DAMediaWritable", !(disk.readOnly || partition.readOnly));
    node.setText("DAMediaName", "");
    node.setText("DAMediaContent", contentOf(disk, partition));
    setMediaSize(node, partition.sizeBytes);
    describeVolume(node, partition.name, partition.content, mounts);
    return node;
}

PlistNode allDescriptions(const std::vector<Disk>& disks, const MountTable& mounts)
{
    PlistNode root = PlistNode::dictionary();
    for (const Disk& disk : disks) {
        root.setNode(disk.name, description(disk, mounts));
        for (const Partition& partition : disk.partitions)
            root.setNode(partition.name, description(disk, partition, mounts));
    }
    return root;
}

} // namespace brelvaro::diskutil
