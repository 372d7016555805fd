#pragma once
// Reads the partition table (MBR or GPT) of a whole-disk device, so that tools
// can open one partition through an OffsetDevice.
#include <cstdint>
#include <string>
#include <vector>

namespace brelvaro::device {

class BlockDevice;

struct Partition {
    int number = 0;                 // 1-based, in table order
    std::uint64_t offsetBytes = 0;
    std::uint64_t lengthBytes = 0;
    std::string type;               // "0x07" for MBR, the type GUID for GPT
};

// Empty when the device has no partition table. A GPT behind a protective MBR
// is read for 512- and 4096-byte logical sectors.
std::vector<Partition> readPartitions(BlockDevice& device, std::uint64_t deviceBytes);

} // namespace brelvaro::device
