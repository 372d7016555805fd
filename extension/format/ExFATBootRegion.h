#pragma once
// The 12-sector boot region of a new exFAT volume (written twice: main and
// backup) and the two checksums exFAT keeps.
#include <cstdint>
#include <span>

#include "extension/device/Bytes.h"

namespace brelvaro::format {

struct ExFATGeometry;

// Main boot sector, eight extended boot sectors, OEM parameters, a reserved
// sector and the checksum sector.
device::Bytes exFATBootRegion(const ExFATGeometry& geometry, std::uint64_t partitionOffset, std::uint32_t serial);

// Over the first 11 sectors of a boot region, skipping the volume flags and
// the percent-in-use byte of the main boot sector, which change in use.
// REQUIRES: region holds at least 11 sectors of sectorBytes.
std::uint32_t exFATBootChecksum(std::span<const std::uint8_t> region, std::size_t sectorBytes);
// Over every byte given, as exFAT checks its up-case table.
std::uint32_t exFATTableChecksum(std::span<const std::uint8_t> bytes);

} // namespace brelvaro::format
