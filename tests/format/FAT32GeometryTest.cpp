/*
 * Checks the arithmetic that places the FATs, the root directory and the clusters of a FAT32
 * volume, without any device. Exact numbers are given for 64 MiB, the cluster size is tested on
 * both sides of its thresholds, and a sweep over the accepted sizes tests the relations that must
 * hold between the results. The last test feeds sizes for which no valid cluster count exists.
 */
#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"
#include "extension/format/FAT32Geometry.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::uint64_t tib = 1024 * gib;

TEST(FAT32Geometry, SixtyFourMebibytes)
{
    FAT32Geometry g = FAT32Geometry::compute(64 * mib);
    EXPECT_EQ(g.totalSectors, 131072u);
    EXPECT_EQ(g.sectorsPerCluster, 1u);
    EXPECT_EQ(g.fatSectors, 1016u);
    // 131072 sectors less 32 reserved and 2 × 1016 for the FATs leave 129008, at one sector per
    // cluster.
    EXPECT_EQ(g.clusterCount, 129008u);
    EXPECT_EQ(g.freeClusters(), 129007u);
    EXPECT_EQ(g.fatOffsetBytes(1), 16384u + 1016u * 512u);
    EXPECT_EQ(g.rootDirectoryOffsetBytes(), 16384u + 2032u * 512u);
}

TEST(FAT32Geometry, ClusterSizeFollowsTheVolumeSize)
{
    struct Case {
        std::uint64_t totalBytes;
        std::uint64_t sectorsPerCluster;
    };
    const Case cases[] = {
        {64 * mib, 1},
        {272629759, 1},
        {272629760, 8},
        {4 * gib, 8},
        {8 * gib - 1, 8},
        {8 * gib, 16},
        {16 * gib - 512, 16},
        {16 * gib, 32},
        {32 * gib - 1, 32},
        {32 * gib, 64},
        {40 * gib, 64},
        {2 * tib - 1, 64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FAT32Geometry::compute(c.totalBytes).sectorsPerCluster, c.sectorsPerCluster) << c.totalBytes;
}

// Every size the formatter accepts: the cluster count is a FAT32 one, the FAT
// holds an entry for each cluster, and the clusters fit behind the FATs.
TEST(FAT32Geometry, InvariantsOverTheWholeRange)
{
    // The extra sectors and the 7 odd bytes keep the sizes off round numbers. The step grows by 5
    // percent each time, so small volumes are sampled more densely than large ones.
    std::uint64_t step = 64 * mib + 12345 * 512 + 7;
    for (std::uint64_t bytes = 64 * mib; bytes < 2 * tib; bytes += step, step = step * 21 / 20) {
        FAT32Geometry g = FAT32Geometry::compute(bytes);
        SCOPED_TRACE(bytes);
        // With fewer than 65525 clusters a volume counts as FAT16.
        EXPECT_GE(g.clusterCount, 65525u);
        EXPECT_LE(g.clusterCount, 268435444u);
        // A sector holds 128 entries of 4 bytes, and entries 0 and 1 belong to no cluster.
        EXPECT_GE(g.fatSectors * 128, g.clusterCount + 2);
        EXPECT_LE(32 + 2 * g.fatSectors + g.clusterCount * g.sectorsPerCluster, g.totalSectors);
        // What is left over must be too small for another cluster, so no usable space is wasted.
        EXPECT_LT(g.totalSectors - (32 + 2 * g.fatSectors + g.clusterCount * g.sectorsPerCluster), g.sectorsPerCluster);
    }
}

TEST(FAT32Geometry, SizesWithoutAFAT32ClusterCountFail)
{
    // 16384 bytes are just the 32 reserved sectors. 32 MiB has 65536 sectors, too few once the
    // reserved ones are taken off. 10 TiB in 32 KiB clusters would give about 335 million, above
    // the limit.
    for (std::uint64_t bytes : std::initializer_list<std::uint64_t> {std::uint64_t(16384), 32 * mib, 10 * tib}) {
        try {
            FAT32Geometry::compute(bytes);
            ADD_FAILURE() << bytes;
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::unsupported);
            EXPECT_EQ(error.text(), "Größe passt nicht zu FAT32");
        }
    }
}
} // namespace
