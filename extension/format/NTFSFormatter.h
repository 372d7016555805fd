#pragma once
// Lays down new NTFS volumes (version 3.1). A namespace of operations; nothing
// is kept between calls, and the caller must be the only user of the device
// while a format runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extension/device/Clock.h"
#include "extension/format/SerialSource.h"

namespace brelvaro::device {
class BlockDevice;
}

namespace brelvaro::format {

namespace NTFSFormatter {

// The smallest device a new NTFS volume fits on.
constexpr std::uint64_t minimumBytes = 16777216; // 16 MiB

// Writes the boot sector and its backup in the last sector, the $MFT with the
// sixteen reserved records, the data of the system files and the root
// directory's index; every other byte of the device keeps its old value.
// Sectors of 512, 1024, 2048 or 4096 bytes; at least 16 MiB. A device error
// ends the format at once and leaves the device partly written.
void format(device::BlockDevice& device, std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::string_view label,
            std::uint32_t hiddenSectors, SerialSource& serials = SystemSerialSource::shared(),
            const device::Clock& clock = device::SystemClock::shared(), std::uint64_t clusterBytes = 0);

// The label text that a new NTFS volume stores: composed form, without control
// characters and " * / : < > ? \ |, at most 32 UTF-16 units. May be empty.
std::string cleanLabel(std::string_view label);

} // namespace NTFSFormatter

} // namespace brelvaro::format
