#include "extension/format/ExFATGeometry.h"

#include <algorithm>

#include "extension/device/NTFSError.h"
#include "extension/format/UpcaseTable.h"

namespace brelvaro::format {

namespace {
constexpr std::uint64_t minimumClusters = 17;
constexpr std::uint64_t maximumClusters = 0xFFFFFFF4;
constexpr std::uint64_t mib = 1048576;

std::uint64_t divideUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit; }
std::uint64_t alignUp(std::uint64_t value, std::uint64_t unit) { return divideUp(value, unit) * unit; }

std::uint64_t clusterBytesFor(std::uint64_t totalBytes)
{
    if (totalBytes <= 256 * mib)
        return 4096;
    if (totalBytes <= 32 * 1024 * mib)
        return 32768;
    return 131072;
}

device::NTFSError doesNotFit()
{
    return device::NTFSError::unsupported("Größe passt nicht zu exFAT");
}

// The heap offset and the cluster count depend on each other: the FAT must
// hold an entry for every cluster (plus the two reserved ones), and a longer
// FAT leaves fewer clusters. Iterating from an estimate can swing between two
// offsets and end with a FAT one sector short, so the offset is chosen as the
// smallest aligned one that is long enough instead.
class HeapPlacement {
public:
    explicit HeapPlacement(const ExFATGeometry& geometry) : g(geometry) {}

    std::uint64_t clustersFrom(std::uint64_t heapOffset) const
    {
        return heapOffset < g.volumeSectors ? (g.volumeSectors - heapOffset) / g.sectorsPerCluster : 0;
    }
    std::uint64_t fatSectorsFor(std::uint64_t clusters) const { return divideUp((clusters + 2) * 4, g.sectorBytes); }
    bool fatFits(std::uint64_t heapOffset) const
    {
        return heapOffset >= g.fatOffset + fatSectorsFor(clustersFrom(heapOffset));
    }

    std::uint64_t smallestHeapOffset() const
    {
        // Sized for the most clusters there could ever be, the FAT is long
        // enough; a larger offset only leaves fewer clusters, so the test is
        // monotone and stepping down finds the smallest offset that fits.
        std::uint64_t offset = alignUp(g.fatOffset + fatSectorsFor(clustersFrom(g.fatOffset)), g.alignmentSectors);
        while (offset - g.alignmentSectors > g.fatOffset && fatFits(offset - g.alignmentSectors))
            offset -= g.alignmentSectors;
        return offset;
    }

private:
    const ExFATGeometry& g;
};
} // namespace

ExFATGeometry ExFATGeometry::compute(std::uint64_t totalBytes, std::uint64_t sectorBytes)
{
    ExFATGeometry g;
    g.sectorBytes = sectorBytes;
    g.volumeSectors = totalBytes / sectorBytes;
    g.clusterBytes = clusterBytesFor(totalBytes);
    g.sectorsPerCluster = g.clusterBytes / sectorBytes;
    g.alignmentSectors = totalBytes < 1024 * mib ? g.sectorsPerCluster : std::max(g.sectorsPerCluster, mib / sectorBytes);
    g.fatOffset = std::max(g.alignmentSectors, 2 * bootRegionSectors);

    HeapPlacement placement(g);
    g.heapOffset = placement.smallestHeapOffset();
    g.clusterCount = placement.clustersFrom(g.heapOffset);
    g.fatLength = g.heapOffset - g.fatOffset;
    if (g.heapOffset >= g.volumeSectors || g.clusterCount < minimumClusters || g.clusterCount > maximumClusters)
        throw doesNotFit();

    g.bitmapBytes = divideUp(g.clusterCount, 8);
    g.bitmapClusters = divideUp(g.bitmapBytes, g.clusterBytes);
    g.upcaseBytes = compressedUpcaseTableBytes().size();
    g.upcaseClusters = divideUp(g.upcaseBytes, g.clusterBytes);
    g.rootCluster = 2 + g.bitmapClusters + g.upcaseClusters;
    // The clusters written at format time must exist.
    if (g.rootCluster - 2 + 1 > g.clusterCount)
        throw doesNotFit();
    return g;
}

std::uint64_t ExFATGeometry::percentInUse() const
{
    return std::min<std::uint64_t>(100, (bitmapClusters + upcaseClusters + 1) * 100 / clusterCount);
}

} // namespace brelvaro::format
