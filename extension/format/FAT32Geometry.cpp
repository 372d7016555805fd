#include "extension/format/FAT32Geometry.h"

#include "extension/device/NTFSError.h"

namespace brelvaro::format {

namespace {
// Below this many clusters a volume is FAT16 by definition; above the upper
// bound the 28-bit cluster numbers run into the reserved values.
constexpr std::uint64_t minimumClusters = 65525;
constexpr std::uint64_t maximumClusters = 268435444;
constexpr std::uint64_t entriesPerFATSector = FAT32Geometry::sectorBytes / 4;

std::uint64_t firstSectorsPerCluster(std::uint64_t totalBytes)
{
    constexpr std::uint64_t gib = 1073741824;
    if (totalBytes < 272629760)
        return 1;
    if (totalBytes < 8 * gib)
        return 8;
    if (totalBytes < 16 * gib)
        return 16;
    if (totalBytes < 32 * gib)
        return 32;
    return 64;
}

device::NTFSError doesNotFit()
{
    return device::NTFSError::unsupported("Größe passt nicht zu FAT32");
}
} // namespace

FAT32Geometry FAT32Geometry::compute(std::uint64_t totalBytes)
{
    FAT32Geometry geometry;
    geometry.totalSectors = totalBytes / sectorBytes;
    if (geometry.totalSectors <= reservedSectors)
        throw doesNotFit();
    std::uint64_t available = geometry.totalSectors - reservedSectors;
    std::uint64_t perCluster = firstSectorsPerCluster(totalBytes);
    for (;;) {
        // Each FAT sector covers 128 clusters of perCluster sectors plus itself.
        std::uint64_t divisor = entriesPerFATSector * perCluster + 1;
        std::uint64_t fatSectors = (available + divisor - 1) / divisor;
        std::uint64_t clusters = available > 2 * fatSectors ? (available - 2 * fatSectors) / perCluster : 0;
        geometry.sectorsPerCluster = perCluster;
        geometry.fatSectors = fatSectors;
        geometry.clusterCount = clusters;
        if (clusters >= minimumClusters)
            break;
        if (perCluster == 1)
            throw doesNotFit();
        perCluster /= 2;
    }
    if (geometry.clusterCount > maximumClusters)
        throw doesNotFit();
    // Entries 0 and 1 are reserved: every cluster needs its entry inside the FAT.
    if (geometry.fatSectors * entriesPerFATSector < geometry.clusterCount + 2)
        throw doesNotFit();
    return geometry;
}

} // namespace brelvaro::format
