#pragma once
// Writes a disk's new partition table with sfdisk and makes the kernel's
// partition nodes agree with it: BLKRRPART where the kernel reads tables,
// else the old nodes are removed and the table's added one by one (an
// in-place update can leave a stale layout). Afterwards every node's start
// and size are compared with the table.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/brelvaro-diskutil/BlockDevice.h"

namespace brelvaro::diskutil {

enum class Scheme { gpt, mbr };

struct TableEntry {
    unsigned number = 0;
    std::uint64_t startSectors = 0; // 512-byte units
    std::uint64_t sizeSectors = 0;
};

class PartitionTable {
public:
    // The sfdisk script for one partition from 1 MiB to the end.
    static std::string singlePartitionScript(Scheme scheme, const std::string& type);
    // The partition type sfdisk writes for data of this kind.
    static std::string dataType(Scheme scheme, bool fat32);

    // Writes script to the disk; throws ToolError.
    static void write(const Disk& disk, const std::string& script);
    // Changes one partition's type in place; throws ToolError.
    static void setType(const Disk& disk, unsigned number, const std::string& type);
    // The entries of the table now on the disk, as libblkid reads them.
    static std::vector<TableEntry> read(const std::string& diskName);
    // Makes the nodes match the table and checks them; throws ToolError.
    static void updateKernel(const Disk& before);
};

} // namespace brelvaro::diskutil
