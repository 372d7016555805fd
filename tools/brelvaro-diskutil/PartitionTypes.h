#pragma once
// The names the disk manager knows for partition tables, partition types and
// file systems, from what the kernel, udev and libblkid report on Linux:
// "gpt" becomes GUID_partition_scheme, MBR type 0x07 Windows_NTFS, the file
// system "vfat" the volume kind msdos. Pure functions over text.
#include <optional>
#include <string>
#include <string_view>

namespace brelvaro::diskutil {

// A table type as libblkid names it ("gpt", "dos", "mac"); empty for others.
std::string schemeName(std::string_view tableType);

// The content of one partition. type is the GPT type GUID (any case) or the
// MBR type as libblkid or udev give it (7, 0x7, 0x07, "c"). None for MBR
// extended containers, which are not listed.
std::optional<std::string> partitionContent(std::string_view tableType, std::string_view type);

// The content of a disk without a partition table that holds a file system
// itself (fileSystem as libblkid names it, version as it reports it).
std::string wholeDiskContent(std::string_view fileSystem, std::string_view version);

// The volume kind of a file system: vfat → msdos, hfsplus → hfs; ntfs, exfat
// and apfs as they are, other file systems by their own name; empty for no
// file system, swap and members of RAID or volume groups.
std::string volumeKind(std::string_view fileSystem);

// The file-system type of a mount table entry that the driver serves:
// fuse.brelvaro, or fuseblk.brelvaro for a block device.
bool isDriverMountType(std::string_view mountType);

} // namespace brelvaro::diskutil
