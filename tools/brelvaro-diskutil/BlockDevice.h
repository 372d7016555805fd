#pragma once
// What the tool knows of one block device after a scan: a whole disk with its
// partitions, or one partition. Plain values, filled by DiskScan from sysfs
// and by ContentProbe from the udev database or libblkid.
#include <cstdint>
#include <string>
#include <vector>

namespace brelvaro::diskutil {

// What a device holds, as udev or libblkid report it.
struct DeviceContent {
    std::string tableType;         // a disk's partition table: "gpt", "dos", … ; empty without
    std::string fileSystem;        // "ntfs", "vfat", "exfat", … ; empty without
    std::string fileSystemVersion; // "FAT32", … ; may be empty
    std::string label;
    std::string partitionType;     // a partition's type: GPT type GUID or MBR type ("0x7")
};

struct Partition {
    std::string name;             // kernel name, loop3p1
    unsigned number = 0;          // in the disk's table
    std::uint64_t startSectors = 0; // 512-byte units, as sysfs counts
    std::uint64_t sizeBytes = 0;
    bool readOnly = false;
    DeviceContent content;
};

struct Disk {
    std::string name;             // kernel name, loop3
    std::uint64_t sizeBytes = 0;
    std::uint32_t logicalBlockBytes = 512;
    bool readOnly = false;
    // The hardware, from sysfs.
    std::string protocol;         // "USB", "Secure Digital", "Disk Image", … ; empty when unknown
    bool internal = true;
    bool removable = false;
    bool ejectable = false;
    std::string vendor;
    std::string model;
    std::string mediaName;
    std::string guid;             // bytes of the WWN, the serial or a loop's backing file; may be empty
    std::string backingFile;      // loop devices only
    DeviceContent content;
    std::vector<Partition> partitions; // in table order, extended containers left out
};

} // namespace brelvaro::diskutil
