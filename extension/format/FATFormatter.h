#pragma once
// Lays down new, empty FAT32 and exFAT volumes on a whole device. A namespace
// of operations; the caller must be the only user of the device while one runs.
// Only the boot areas, the FATs and the first clusters are written: the rest
// of the data area keeps its old bytes. A device error ends the format at once
// and leaves the device partly written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extension/format/SerialSource.h"

namespace brelvaro::device {
class BlockDevice;
}

namespace brelvaro::format {

namespace FATFormatter {

// The sizes each format accepts; the disk tool checks them before erasing.
constexpr std::uint64_t fat32MinimumBytes = 67108864;  // 64 MiB
constexpr std::uint64_t fat32LimitBytes = 2199023255552; // 2 TiB: sector numbers are 32 bits
constexpr std::uint64_t exFATMinimumBytes = 16777216;  // 16 MiB

// Two FATs, FSInfo, backup boot sectors and a root directory holding only the
// label. Sectors must be 512 bytes; the volume must be at least 64 MiB and
// below 2 TiB.
void formatFAT32(device::BlockDevice& device, std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::string_view label,
                 std::uint32_t hiddenSectors, SerialSource& serials = SystemSerialSource::shared());

// Upper-cased, only A-Z, 0-9, space, underscore and hyphen, at most 11 bytes,
// trimmed; "NO NAME" when nothing is left.
std::string cleanFATLabel(std::string_view label);

// One FAT, both boot regions, then the allocation bitmap, the up-case table
// and the root directory at the start of the cluster heap. Sectors of 512 or
// 4096 bytes; at least 16 MiB. partitionOffset is stored as given (in sectors
// of the disk holding the volume; 0 for a volume that is a whole image).
void formatExFAT(device::BlockDevice& device, std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::string_view label,
                 std::uint64_t partitionOffset, SerialSource& serials = SystemSerialSource::shared());

// As NTFSFormatter::cleanLabel, but at most 11 UTF-16 units. May be empty.
std::string cleanExFATLabel(std::string_view label);

} // namespace FATFormatter

} // namespace brelvaro::format
