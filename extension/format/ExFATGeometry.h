#pragma once
// Where the parts of a new exFAT volume go, as a pure function of its size and
// sector size. Positions are in sectors of sectorBytes unless named otherwise.
// Two boot regions of 12 sectors, the FAT at fatOffset (fatLength sectors, up
// to the heap), then the cluster heap at heapOffset; cluster 2 is its first.
// The heap starts with the allocation bitmap, the up-case table (in its
// compressed form, upcaseBytes long) and the root directory, in that order.
#include <cstdint>

namespace brelvaro::format {

struct ExFATGeometry {
    std::uint64_t sectorBytes = 0;
    std::uint64_t volumeSectors = 0;
    std::uint64_t clusterBytes = 0;
    std::uint64_t sectorsPerCluster = 0;
    std::uint64_t alignmentSectors = 0;
    std::uint64_t fatOffset = 0;
    std::uint64_t fatLength = 0;
    std::uint64_t heapOffset = 0;
    std::uint64_t clusterCount = 0;
    std::uint64_t bitmapBytes = 0;
    std::uint64_t bitmapClusters = 0;
    std::uint64_t upcaseBytes = 0;
    std::uint64_t upcaseClusters = 0;
    std::uint64_t rootCluster = 0;

    static constexpr std::uint64_t bootRegionSectors = 12;

    // Throws unsupported "Größe passt nicht zu exFAT" when the cluster count
    // leaves the range exFAT allows or the heap has no room. Guarantees that
    // the FAT holds an entry for every cluster and that the heap, with the
    // clusters the formatter fills, lies inside the volume. The sector-size and
    // minimum-size rules are the formatter's.
    static ExFATGeometry compute(std::uint64_t totalBytes, std::uint64_t sectorBytes);

    std::uint64_t firstUpcaseCluster() const { return 2 + bitmapClusters; }
    std::uint64_t clusterOffsetBytes(std::uint64_t cluster) const
    {
        return (heapOffset + (cluster - 2) * sectorsPerCluster) * sectorBytes;
    }
    // Share of the heap taken by the bitmap, the up-case table and the root directory.
    std::uint64_t percentInUse() const;
};

} // namespace brelvaro::format
