/*
 * Checks where ExFATGeometry::compute places the FAT and the cluster heap for a given volume and
 * sector size. A table holds known results, while expectSound tests the rules that any result must
 * obey, and the sweeps run it over many sizes. The difficulty is that the FAT's length depends on
 * the cluster count, which in turn depends on where the FAT ends.
 */
#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"
#include "extension/format/ExFATGeometry.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::uint64_t tib = 1024 * gib;

// Rounds up to whole units: 513 bytes in units of 512 give 1024 / 512 = 2.
std::uint64_t divideUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit; }

// The first two fields are bytes, alignment, offsets and FAT length are sectors.
struct Expected {
    std::uint64_t totalBytes;
    std::uint64_t sectorBytes;
    std::uint64_t sectorsPerCluster;
    std::uint64_t alignment;
    std::uint64_t fatOffset;
    std::uint64_t fatLength;
    std::uint64_t heapOffset;
    std::uint64_t clusterCount;
};

TEST(ExFATGeometry, KnownSizes)
{
    // In the first row (32768 - 56) / 8 gives 4089 clusters. With the two reserved entries the FAT
    // needs 4091 * 4 = 16364 bytes, which fit into its 32 sectors. One byte above 256 MiB the
    // clusters grow from 8 to 64 sectors, though the number of whole sectors stays the same.
    const Expected cases[] = {
        {16 * mib, 512, 8, 8, 24, 32, 56, 4089},
        {16 * mib, 4096, 1, 1, 24, 4, 28, 4068},
        {256 * mib, 512, 8, 8, 24, 512, 536, 65469},
        {256 * mib + 1, 512, 64, 64, 64, 64, 128, 8190},
        {1 * gib, 512, 64, 2048, 2048, 2048, 4096, 32704},
        {1 * gib, 4096, 8, 256, 256, 256, 512, 32704},
        // Iterating from an estimate swings between 56 and 64 here and can end
        // with 32 FAT sectors for 4095 clusters, one too few.
        {16801792, 512, 8, 8, 24, 40, 64, 4094},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(std::to_string(c.totalBytes) + " bytes, sectors of " + std::to_string(c.sectorBytes));
        ExFATGeometry g = ExFATGeometry::compute(c.totalBytes, c.sectorBytes);
        EXPECT_EQ(g.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(g.alignmentSectors, c.alignment);
        EXPECT_EQ(g.fatOffset, c.fatOffset);
        EXPECT_EQ(g.fatLength, c.fatLength);
        EXPECT_EQ(g.heapOffset, c.heapOffset);
        EXPECT_EQ(g.clusterCount, c.clusterCount);
    }
}

TEST(ExFATGeometry, SixteenMebibytesHeapContents)
{
    ExFATGeometry g = ExFATGeometry::compute(16 * mib, 512);
    EXPECT_EQ(g.clusterBytes, 4096u);
    // One bit per cluster: 4089 bits round up to 512 bytes.
    EXPECT_EQ(g.bitmapBytes, 512u);
    EXPECT_EQ(g.bitmapClusters, 1u);
    EXPECT_EQ(g.upcaseClusters, 1u);
    EXPECT_EQ(g.rootCluster, 4u);
    EXPECT_EQ(g.percentInUse(), 0u);
    EXPECT_EQ(ExFATGeometry::compute(64 * gib, 512).clusterBytes, 131072u);
    // Exactly 32 GiB still gets the smaller clusters, so the limit itself belongs to the lower
    // range.
    EXPECT_EQ(ExFATGeometry::compute(32 * gib, 512).clusterBytes, 32768u);
}

// The heap offset is the smallest aligned one whose FAT covers every cluster:
// one alignment unit less would leave the FAT too short.
void expectSound(std::uint64_t totalBytes, std::uint64_t sectorBytes)
{
    SCOPED_TRACE(std::to_string(totalBytes) + " bytes, sectors of " + std::to_string(sectorBytes));
    ExFATGeometry g = ExFATGeometry::compute(totalBytes, sectorBytes);
    const std::uint64_t volume = totalBytes / sectorBytes;
    EXPECT_EQ(g.volumeSectors, volume);
    EXPECT_EQ(g.fatOffset % g.alignmentSectors, 0u);
    EXPECT_EQ(g.heapOffset % g.alignmentSectors, 0u);
    EXPECT_GE(g.fatOffset, 24u);
    EXPECT_EQ(g.fatLength, g.heapOffset - g.fatOffset);
    // Two entries more than there are clusters, because the first two entries of the FAT belong to
    // none.
    EXPECT_GE(g.fatLength, divideUp((g.clusterCount + 2) * 4, sectorBytes));
    EXPECT_LT(g.heapOffset, volume);
    EXPECT_LE(g.heapOffset + g.clusterCount * g.sectorsPerCluster, volume);
    // Less than one cluster may be left over at the end, or the count would be too small.
    EXPECT_LT(volume - (g.heapOffset + g.clusterCount * g.sectorsPerCluster), g.sectorsPerCluster);
    EXPECT_GE(g.clusterCount, 17u);
    EXPECT_LE(g.clusterCount, 0xFFFFFFF4u);
    // Clusters are numbered from 2, so the highest valid number is clusterCount + 1.
    EXPECT_LE(g.rootCluster - 1, g.clusterCount);
    EXPECT_EQ(g.bitmapBytes, divideUp(g.clusterCount, 8));
    std::uint64_t lower = g.heapOffset - g.alignmentSectors;
    // Without this condition there would be no room for a FAT at all. For 16801792 bytes the heap
    // starts at 64; at 56 there would be 4095 clusters, whose FAT needs 33 sectors where only 32
    // fit.
    if (lower > g.fatOffset) {
        std::uint64_t clustersThen = (volume - lower) / g.sectorsPerCluster;
        EXPECT_LT(lower - g.fatOffset, divideUp((clustersThen + 2) * 4, sectorBytes));
    }
}

TEST(ExFATGeometry, SweepFromSixteenMebibytesToFourTebibytes)
{
    for (std::uint64_t sectorBytes : {512, 4096}) {
        // The step grows by a tenth plus 4097 each time, from 5632 to 10292 and onwards. This
        // reaches 4 TiB in few rounds and also gives sizes that are not whole sectors.
        std::uint64_t step = 4096 + 512 * 3;
        for (std::uint64_t bytes = 16 * mib; bytes <= 4 * tib; bytes += step, step = step * 11 / 10 + 4097)
            expectSound(bytes, sectorBytes);
        for (std::uint64_t bytes : std::initializer_list<std::uint64_t> {16801792ull, 8592031744ull, 256 * mib, 256 * mib + 1, gib - 1, gib, 32 * gib, 32 * gib + 1})
            expectSound(bytes, sectorBytes);
    }
}

// Around every size where a FAT sector fills up, so that the last few
// clusters decide between two heap offsets.
TEST(ExFATGeometry, SizesWhereTheFATJustFills)
{
    for (std::uint64_t sectorBytes : {512, 4096}) {
        for (std::uint64_t fatSectors = 30; fatSectors < 40; ++fatSectors) {
            // The number of clusters whose entries exactly fill the FAT: 32 sectors of 512 bytes
            // hold 4096 entries, two of them reserved, which leaves 4094.
            std::uint64_t clusters = fatSectors * sectorBytes / 4 - 2;
            std::uint64_t bytes = (24 + fatSectors + clusters * (4096 / sectorBytes)) * sectorBytes;
            // Moves up to 16 clusters of 4096 bytes to either side of that size. The sum is formed
            // with signed numbers because delta can be negative.
            for (std::int64_t delta = -16; delta <= 16; ++delta)
                expectSound(std::uint64_t(std::int64_t(bytes) + delta * 4096), sectorBytes);
        }
    }
}

TEST(ExFATGeometry, TooManyClustersFail)
{
    try {
        // With clusters of 128 KiB, 600 TiB would need about 5.0 billion of them, more than the
        // limit of 0xFFFFFFF4. 511 TiB stays just below it.
        ExFATGeometry::compute(600 * tib, 512);
        FAIL();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), NTFSError::Kind::unsupported);
        EXPECT_EQ(error.text(), "Größe passt nicht zu exFAT");
    }
    EXPECT_LE(ExFATGeometry::compute(511 * tib, 512).clusterCount, 0xFFFFFFF4u);
}
} // namespace
