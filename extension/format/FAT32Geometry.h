#pragma once
// Where the parts of a new FAT32 volume go, as a pure function of its size.
// All sectors are 512 bytes: 32 reserved sectors, then two FATs of fatSectors
// each, then the data area whose first cluster (number 2) is the root directory.
#include <cstdint>

namespace brelvaro::format {

struct FAT32Geometry {
    static constexpr std::uint64_t sectorBytes = 512;
    static constexpr std::uint64_t reservedSectors = 32;

    std::uint64_t totalSectors = 0;
    std::uint64_t sectorsPerCluster = 0;
    std::uint64_t fatSectors = 0;
    std::uint64_t clusterCount = 0;

    // Throws unsupported "Größe passt nicht zu FAT32" when no cluster size
    // gives a cluster count that FAT32 allows. The size limits of the
    // formatter are checked by the formatter, not here.
    static FAT32Geometry compute(std::uint64_t totalBytes);

    std::uint64_t clusterBytes() const { return sectorsPerCluster * sectorBytes; }
    std::uint64_t fatOffsetBytes(unsigned index) const { return (reservedSectors + index * fatSectors) * sectorBytes; }
    std::uint64_t rootDirectoryOffsetBytes() const { return fatOffsetBytes(2); }
    // Clusters left after the root directory's.
    std::uint64_t freeClusters() const { return clusterCount - 1; }
};

} // namespace brelvaro::format
