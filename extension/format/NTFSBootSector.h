#pragma once
// The boot sector of a new NTFS volume: the geometry, where the $MFT and its
// mirror lie, the record sizes and the serial number. No boot code.
#include <cstdint>

#include "device/Bytes.h"

struct NTFSLayout;

// sectorBytes long; written at the start of $Boot and again in the last sector.
Bytes ntfsBootSector(const NTFSLayout& layout, std::uint32_t hiddenSectors, std::uint64_t serialNumber);
