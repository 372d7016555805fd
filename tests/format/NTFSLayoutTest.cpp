// Where a new NTFS volume puts its parts, for sizes too large to format in a
// unit test: the cluster-size steps, the largest cluster counts and the
// refusals. Expected values are worked out by hand from the size rules.
#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/format/NTFSLayout.h"
using namespace brelvaro::format;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t tib = 1ull << 40;

struct Case {
    std::uint64_t totalBytes;
    std::uint64_t sectorBytes;
    std::uint64_t clusterBytes;
    std::uint64_t clusterCount;
    std::uint64_t bootClusters;
    std::uint64_t mftClusters;
    std::uint64_t logClusters;
    std::uint64_t bitmapClusters;
    std::uint64_t upcaseClusters;
    std::uint8_t sectorsPerClusterCode;
};

TEST(NTFSLayout, ClusterSizeGrowsOnlyWhereTheCountWouldOverflow)
{
    const Case cases[] = {
        // U = 2^44 − 512: still 4 KiB clusters, the largest count there is.
        {1ull << 44, 512, 4096, 4294967295, 2, 16, 16384, 131072, 32, 8},
        // U = 2^44: 8 KiB.
        {(1ull << 44) + 512, 512, 8192, 2147483648, 1, 8, 8192, 32768, 16, 16},
        {100 * tib, 4096, 32768, 3355443199, 1, 2, 2048, 12800, 4, 8},
        // U = 2^53 − 512: 2 MiB clusters, one of each system file but the log.
        {1ull << 53, 512, 2097152, 4294967295, 1, 1, 32, 256, 1, 0xF4},
        {1ull << 53, 4096, 2097152, 4294967295, 1, 1, 32, 256, 1, 0xF7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.totalBytes) + "/" + std::to_string(c.sectorBytes));
        const NTFSLayout l = NTFSLayout::compute(c.totalBytes, c.sectorBytes);
        EXPECT_EQ(l.totalSectors, c.totalBytes / c.sectorBytes - 1);
        EXPECT_EQ(l.clusterBytes, c.clusterBytes);
        EXPECT_EQ(l.clusterCount, c.clusterCount);
        EXPECT_EQ(l.bootClusters, c.bootClusters);
        EXPECT_EQ(l.mftClusters, c.mftClusters);
        EXPECT_EQ(l.mirrorLCN, c.clusterCount / 2);
        EXPECT_EQ(l.logClusters, c.logClusters);
        EXPECT_EQ(l.bitmapClusters, c.bitmapClusters);
        EXPECT_EQ(l.upcaseClusters, c.upcaseClusters);
        // With clusters above 64 KiB the $MFT starts with one cluster of records.
        EXPECT_EQ(l.mftRecords(), std::max<std::uint64_t>(64, c.clusterBytes / 1024));

        const Bytes boot = l.bootSector(0, 0).encode();
        ByteView view(boot);
        EXPECT_EQ(view.u8(13), c.sectorsPerClusterCode);
        EXPECT_EQ(view.u8(68), c.clusterBytes == 4096 ? 1 : 0xF4);
        EXPECT_EQ(view.u64(56), c.clusterCount / 2);
    }
}

TEST(NTFSLayout, RefusesWhatNTFSCannotHold)
{
    struct Refusal {
        std::uint64_t totalBytes;
        std::uint64_t sectorBytes;
        NTFSError::Kind kind;
        const char* text;
    };
    const Refusal cases[] = {
        {(1ull << 53) + 512, 512, NTFSError::Kind::unsupported, "Laufwerk zu groß"},     // U = 2^53
        {(1ull << 53) + 4096, 4096, NTFSError::Kind::unsupported, "Laufwerk zu groß"},
        {1ull << 20, 512, NTFSError::Kind::invalidArgument, "Laufwerk zu klein"},     // the log alone is 2 MiB
        {4 * (1ull << 20), 4096, NTFSError::Kind::invalidArgument, "Laufwerk zu klein"},
    };
    for (const Refusal& c : cases) {
        try {
            NTFSLayout::compute(c.totalBytes, c.sectorBytes);
            ADD_FAILURE() << c.totalBytes;
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.totalBytes;
            EXPECT_EQ(error.text(), c.text) << c.totalBytes;
        }
    }
}

TEST(NTFSLayout, ClustersBelow4KiBKeepTheBytePositionsAndSpreadTheSmallFilesOverMoreClusters)
{
    struct Case {
        std::uint64_t clusterBytes;
        std::uint64_t bootClusters, mftBitmapLCN, mftLCN, mftClusters, mirrorClusters, attrDefClusters;
        std::uint8_t recordCode, indexCode; // boot sector bytes 64 and 68
    };
    const Case cases[] = {
        {512, 16, 16, 32, 128, 8, 5, 2, 8},
        {1024, 8, 8, 16, 64, 4, 3, 1, 4},
        {2048, 4, 4, 8, 32, 2, 2, 0xF6, 2},
        {4096, 2, 2, 4, 16, 1, 1, 0xF6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clusterBytes);
        const NTFSLayout l = NTFSLayout::compute(64 * (1ull << 20), 512, c.clusterBytes);
        EXPECT_EQ(l.bootClusters, c.bootClusters);
        EXPECT_EQ(l.mftBitmapLCN(), c.mftBitmapLCN);
        EXPECT_EQ(l.mftLCN(), c.mftLCN);
        EXPECT_EQ(l.mftClusters, c.mftClusters);
        EXPECT_EQ(l.mirrorClusters(), c.mirrorClusters);
        EXPECT_EQ(l.attrDefClusters(), c.attrDefClusters);
        EXPECT_EQ(l.logLCN(), l.mirrorLCN + c.mirrorClusters);
        EXPECT_EQ(l.bitmapLCN(), l.attrDefLCN() + c.attrDefClusters);
        const Bytes boot = l.bootSector(0, 1).encode();
        EXPECT_EQ(boot[64], c.recordCode);
        EXPECT_EQ(boot[68], c.indexCode);
        // Everything the bitmap marks below the last cluster is a system file's.
        EXPECT_EQ(l.usedClusters(), c.bootClusters + 1 + c.mftClusters + (l.upcaseLCN() + l.upcaseClusters - l.mirrorLCN));
    }
    // A cluster never holds less than a sector.
    EXPECT_THROW(NTFSLayout::compute(64 * (1ull << 20), 4096, 2048), NTFSError);
    EXPECT_THROW(NTFSLayout::compute(64 * (1ull << 20), 512, 256), NTFSError);
}

TEST(NTFSLayout, InitialBitmapMarksTheSystemFilesAndThePastTheEndBits)
{
    // 4100 clusters, so bits 4100 … 4159 are past the end; the mirror is at
    // 2050 and $UpCase ends before 2597.
    const NTFSLayout l = NTFSLayout::compute(16 * 1048576 + 4 * 4096 + 512, 512);
    ASSERT_EQ(l.clusterCount, 4100u);
    ASSERT_EQ(l.bitmapBytes, 520u);
    const Bytes bitmap = l.initialClusterBitmap();
    ASSERT_EQ(bitmap.size(), 4096u);
    auto set = [&](std::uint64_t bit) { return (bitmap[bit / 8] >> (bit % 8) & 1) != 0; };
    for (std::uint64_t bit = 0; bit < 8 * 520; ++bit) {
        const bool expected = bit < 3 || (bit >= 4 && bit < 20) || (bit >= 2050 && bit < 2597) || bit >= 4100;
        ASSERT_EQ(set(bit), expected) << bit;
    }
    for (std::size_t at = 520; at < bitmap.size(); ++at)
        ASSERT_EQ(bitmap[at], 0) << at;
    std::uint64_t used = 0;
    for (std::uint64_t bit = 0; bit < 4100; ++bit)
        used += set(bit);
    EXPECT_EQ(l.usedClusters(), used);
}
} // namespace
