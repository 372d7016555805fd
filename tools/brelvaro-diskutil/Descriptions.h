#pragma once
// The disk manager's two views of the scanned devices: the listing of
// disks with their partitions, and one description per device under the key
// names the manager reads (DADeviceProtocol, DAMediaSize, DAVolumeKind, …).
#include <string>
#include <vector>

#include "tools/brelvaro-diskutil/BlockDevice.h"
#include "tools/brelvaro-diskutil/PlistNode.h"

namespace brelvaro::diskutil {

class MountTable;

// A disk's partition scheme, or the content of the file system it holds
// without a table; empty for a blank disk.
std::string contentOf(const Disk& disk);
std::string contentOf(const Disk& disk, const Partition& partition);

// The disk's name and format-lock key as the disk manager computes them.
std::string nameOf(const Disk& disk);
std::string lockKeyOf(const Disk& disk);

// {"AllDisksAndPartitions": [...], "AllDisks": [...], "WholeDisks": [...]}.
PlistNode listing(const std::vector<Disk>& disks, const MountTable& mounts);

PlistNode description(const Disk& disk, const MountTable& mounts);
PlistNode description(const Disk& disk, const Partition& partition, const MountTable& mounts);

// {identifier: description} for every disk and partition.
PlistNode allDescriptions(const std::vector<Disk>& disks, const MountTable& mounts);

} // namespace brelvaro::diskutil
