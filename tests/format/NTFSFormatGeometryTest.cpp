// The NTFS formatter's layout at the sizes where its rules change, read back
// from the written bytes: the boot sector, where the system files lie, which
// bytes were written at all, the cluster bitmap and the mirror.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/ntfs/AttrType.h"
#include "tests/format/FormattedNTFS.h"
using namespace brelvaro::format;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::uint64_t tib = 1024 * gib;

// The expected layout for one device size. Positions are written out as numbers and not computed,
// so a changed rule in the formatter shows up as a mismatch; the methods cover only what follows
// directly from the cluster size and count.
struct Geometry {
    std::uint64_t totalBytes;
    std::uint64_t sectorBytes;
    // One less than the device has room for, as the last sector holds the backup boot sector: 16
    // MiB / 512 = 32768, so 32767.
    std::uint64_t totalSectors;
    std::uint64_t clusterBytes;
    // Whole clusters only: 32767 sectors / 8 = 4095, and the 7 sectors left over belong to no
    // cluster.
    std::uint64_t clusterCount;
    // Half the cluster count, rounded down: 4095 / 2 = 2047. From here the system files lie back
    // to back; at 16 MiB the mirror is at 2047, the log at 2048 to 2559, $AttrDef at 2560, $Bitmap
    // at 2561 and $UpCase from 2562.
    std::uint64_t mirrorLCN;
    std::uint64_t logClusters;
    std::uint64_t attrDefLCN;
    std::uint64_t bitmapLCN;
    std::uint64_t bitmapClusters;
    std::uint64_t upcaseLCN;
    std::uint8_t sectorsPerClusterCode;
    // Index blocks are 4096 bytes. The code is a count of clusters where that works out; with 8
    // KiB clusters a block is smaller than a cluster, so the byte is a negative exponent: 0xF4 is
    // -12, and 2^12 = 4096.
    std::uint8_t indexBlockCode;

    // $Boot takes 8 KiB, as two clusters of 4 KiB or one of 8 KiB. The rule holds just for the two
    // cluster sizes in the table.
    std::uint64_t bootClusters() const { return clusterBytes == 4096 ? 2 : 1; }
    // 64 records of 1024 bytes.
    std::uint64_t mftClusters() const { return 65536 / clusterBytes; }
    std::uint64_t upcaseClusters() const { return 131072 / clusterBytes; }
    // One bit per cluster, rounded up to a multiple of 8 bytes: 4095 clusters give 64 groups of 64
    // bits, so 512 bytes.
    std::uint64_t bitmapBytes() const { return (clusterCount + 63) / 64 * 8; }
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter with it
// instead of as raw bytes.
void PrintTo(const Geometry& g, std::ostream* out) { *out << g.totalBytes << "/" << g.sectorBytes; }

// Worked out by hand from the size rules.
const Geometry geometries[] = {
    {16 * mib, 512, 32767, 4096, 4095, 2047, 512, 2560, 2561, 1, 2562, 8, 1},
    {16 * mib, 4096, 4095, 4096, 4095, 2047, 512, 2560, 2561, 1, 2562, 1, 1},
    {100 * mib, 512, 204799, 4096, 25599, 12799, 512, 13312, 13313, 1, 13314, 8, 1},
    // Just below 400 MiB and exactly 400 MiB: both keep the 2 MiB log.
    {419430399, 512, 819198, 4096, 102399, 51199, 512, 51712, 51713, 4, 51717, 8, 1},
    {400 * mib, 1024, 409599, 4096, 102399, 51199, 512, 51712, 51713, 4, 51717, 4, 1},
    // A two-hundredth: 5,368,709 log bytes.
    {gib, 2048, 524287, 4096, 262143, 131071, 1310, 132382, 132383, 8, 132391, 2, 1},
    // The log reaches 64 MiB at 200 × 64 MiB.
    {13421772799, 512, 26214398, 4096, 3276799, 1638399, 16383, 1654783, 1654784, 100, 1654884, 8, 1},
    {13421772800, 512, 26214399, 4096, 3276799, 1638399, 16384, 1654784, 1654785, 100, 1654885, 8, 1},
    {64 * gib, 4096, 16777215, 4096, 16777215, 8388607, 16384, 8404992, 8404993, 512, 8405505, 1, 1},
    // Above 16 TiB: 8 KiB clusters, one boot cluster, 8 clusters of $MFT.
    {20 * tib, 512, 42949672959, 8192, 2684354559, 1342177279, 8192, 1342185472, 1342185473, 40960, 1342226433, 16,
     0xF4},
};

using Ranges = std::map<std::uint64_t, std::uint64_t>;

// Joins ranges that overlap or touch, with exclusive ends, so that it does not matter in how many
// pieces an area was listed: {0, 8192} and {8192, 12288} become {0, 12288}. Sorting first means
// that only the last range in out can meet the next one.
Ranges merged(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    Ranges out;
    for (auto [start, end] : ranges) {
        if (!out.empty() && std::prev(out.end())->second >= start)
            std::prev(out.end())->second = std::max(std::prev(out.end())->second, end);
        else
            out[start] = end;
    }
    return out;
}

// GoogleTest builds a new fixture for each test and parameter, so each test reads a volume
// formatted just for it.
class NTFSFormatGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    NTFSFormatGeometry() : formatted(GetParam().totalBytes, GetParam().sectorBytes) {}
    FormattedNTFS& f() { return formatted; }
    NTFSVolume& volume() { return *formatted.volume; }
    // Record 5 is the root directory. Without an index allocation the list is empty, which the
    // caller catches by its size.
    RunList indexBlockRuns()
    {
        std::optional<Attribute> allocation = f().attribute(5, AttrType::indexAllocation, "$I30");
        return allocation ? allocation->runs : RunList {};
    }

    FormattedNTFS formatted;
};

TEST_P(NTFSFormatGeometry, BootSectorSystemFilesAndMirror)
{
    const Geometry& g = GetParam();
    // Every byte not set here is zero: there is no boot code.
    Bytes expectedBoot(g.sectorBytes, 0);
    const Bytes start = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
    std::copy(start.begin(), start.end(), expectedBoot.begin());
    setU16(expectedBoot, std::uint16_t(g.sectorBytes), 11);
    expectedBoot[13] = g.sectorsPerClusterCode;
    expectedBoot[21] = 0xF8;
    setU16(expectedBoot, 63, 24);
    setU16(expectedBoot, 255, 26);
    setU32(expectedBoot, 63, 28); // hidden sectors as given
    setU32(expectedBoot, 0x00800080, 36);
    setU64(expectedBoot, g.totalSectors, 40);
    setU64(expectedBoot, 4, 48);
    setU64(expectedBoot, g.mirrorLCN, 56);
    // A negative exponent again: 0xF6 is -10, so $MFT records are 2^10 = 1024 bytes.
    expectedBoot[64] = 0xF6;
    expectedBoot[68] = g.indexBlockCode;
    setU64(expectedBoot, FormattedNTFS::serialNumber, 72);
    // The signature stays at 510 and 511 in larger sectors too and does not move to their end.
    expectedBoot[510] = 0x55;
    expectedBoot[511] = 0xAA;
    const Bytes boot = f().bytes(0, g.sectorBytes);
    EXPECT_EQ(boot, expectedBoot);

    // The backup lies right behind the last counted sector, outside the volume's own total.
    EXPECT_EQ(f().bytes(g.totalSectors * g.sectorBytes, g.sectorBytes), boot);
    EXPECT_TRUE(f().bytes(g.sectorBytes, g.bootClusters() * g.clusterBytes - g.sectorBytes)
                == Bytes(g.bootClusters() * g.clusterBytes - g.sectorBytes, 0));

    EXPECT_EQ(volume().clusterSize(), std::int64_t(g.clusterBytes));
    EXPECT_EQ(volume().totalClusters(), g.clusterCount);
    EXPECT_EQ(volume().mftRecordSize(), 1024);
    EXPECT_EQ(volume().indexRecordSize(), 4096);

    // Where the system files lie, as their records say.
    const std::uint64_t c = g.clusterBytes;
    struct Expected {
        std::uint64_t record;
        std::uint32_t type;
        std::optional<std::uint64_t> lcn;
        std::uint64_t clusters;
        std::uint64_t dataSize;
        std::uint64_t initializedSize;
    };
    const std::uint64_t logBytes = g.logClusters * c;
    // Each of these attributes must lie in a single run. The $MFT bitmap needs only 64 bits, 8
    // bytes, but takes a whole cluster. The mirror fills one cluster, which is four records at 4
    // KiB and eight at 8 KiB.
    const Expected files[] = {
        {0, AttrType::data, 4, g.mftClusters(), 65536, 65536},
        {0, AttrType::bitmap, 2, 1, 8, 8},
        {1, AttrType::data, g.mirrorLCN, 1, c, c},
        {2, AttrType::data, g.mirrorLCN + 1, g.logClusters, logBytes, logBytes},
        {4, AttrType::data, g.attrDefLCN, 1, 2560, 2560},
        {6, AttrType::data, g.bitmapLCN, g.bitmapClusters, g.bitmapBytes(), g.bitmapBytes()},
        {7, AttrType::data, 0, g.bootClusters(), g.bootClusters() * c, g.bootClusters() * c},
        {10, AttrType::data, g.upcaseLCN, g.upcaseClusters(), 131072, 131072},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE("record " + std::to_string(e.record) + " type " + std::to_string(e.type));
        std::optional<Attribute> a = f().attribute(e.record, e.type);
        ASSERT_TRUE(a && !a->isResident());
        EXPECT_EQ(a->runs, (RunList {::Run {0, e.lcn, e.clusters}}));
        EXPECT_EQ(a->allocatedSize, e.clusters * c);
        EXPECT_EQ(a->dataSize, e.dataSize);
        EXPECT_EQ(a->initializedSize, e.initializedSize);
    }
    std::optional<Attribute> bad = f().attribute(8, AttrType::data, "$Bad");
    ASSERT_TRUE(bad);
    // $Bad is one hole across the whole volume: it has the full size, but no cluster is marked as
    // bad.
    EXPECT_EQ(bad->runs, (RunList {::Run {0, std::nullopt, g.clusterCount}}));
    EXPECT_EQ(bad->allocatedSize, g.clusterCount * c);
    EXPECT_EQ(bad->dataSize, g.clusterCount * c);
    EXPECT_EQ(bad->initializedSize, 0u);
    EXPECT_EQ(volume().mftRecordCount(), 64u);

    // The mirror holds as many records as its cluster: the engine keeps all of them in step.
    const Bytes mirror = f().bytes(g.mirrorLCN * c, c);
    EXPECT_TRUE(mirror == f().bytes(4 * c, c));
    // Equality alone would also hold for two blank areas.
    EXPECT_EQ(ByteView(mirror).bytes(0, 4), (Bytes {'F', 'I', 'L', 'E'}));
}

TEST_P(NTFSFormatGeometry, OnlyTheListedAreasAreWrittenAndMarked)
{
    const Geometry& g = GetParam();
    const std::uint64_t c = g.clusterBytes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> areas = {
        {0, g.bootClusters() * c},
        {2 * c, 3 * c},                     // $MFT bitmap
        {4 * c, (4 + g.mftClusters()) * c}, // $MFT
        // $MFTMirr, $LogFile, $AttrDef, $Bitmap and $UpCase
        {g.mirrorLCN * c, (g.upcaseLCN + g.upcaseClusters()) * c},
        {g.totalSectors * g.sectorBytes, (g.totalSectors + 1) * g.sectorBytes},
    };
    // The root's index block, wherever the allocator put it.
    const RunList blocks = indexBlockRuns();
    // Must hold before the run is dereferenced below.
    ASSERT_EQ(blocks.size(), 1u);
    areas.emplace_back(*blocks[0].lcn * c, (*blocks[0].lcn + blocks[0].length) * c);
    // Compared for equality, so a stray write fails the test as much as a missing one.
    EXPECT_EQ(f().device->ranges, merged(areas));

    // The index block lies where new allocations start: past the $MFT by an eighth of the volume.
    EXPECT_EQ(*blocks[0].lcn, std::min(4 + g.clusterCount / 8, g.mirrorLCN));
    EXPECT_EQ(blocks[0].length, 1u);

    Bytes expected(g.bitmapBytes(), 0);
    // The lowest bit of a byte comes first: cluster 10 is bit 2 of byte 1.
    auto mark = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t bit = first; bit < first + count; ++bit)
            expected[bit / 8] |= std::uint8_t(1u << (bit % 8));
    };
    mark(0, g.bootClusters());
    mark(2, 1);
    mark(4, g.mftClusters());
    mark(g.mirrorLCN, g.upcaseLCN + g.upcaseClusters() - g.mirrorLCN);
    mark(*blocks[0].lcn, 1);
    // Bits beyond the last cluster are set, so that they never count as free. 4095 clusters in 512
    // bytes leave one such bit, number 4095.
    mark(g.clusterCount, 8 * g.bitmapBytes() - g.clusterCount);
    const AttrStream bitmap = volume().dataStream(6);
    EXPECT_TRUE(volume().read(bitmap, 0) == expected);
    // Past the bitmap's data size its last cluster holds zeros, not set bits: 4096 - 512 = 3584
    // bytes at 16 MiB. At 64 GiB the data fills all 512 clusters and the length is 0.
    EXPECT_TRUE(f().bytes(g.bitmapLCN * g.clusterBytes + g.bitmapBytes(),
                          g.bitmapClusters * g.clusterBytes - g.bitmapBytes())
                == Bytes(g.bitmapClusters * g.clusterBytes - g.bitmapBytes(), 0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, NTFSFormatGeometry, ::testing::ValuesIn(geometries),
                         [](const auto& info) {
                             // Test names must be unique and may not contain a slash. 16 MiB
                             // occurs with two sector sizes, so the size alone would not do.
                             return std::to_string(info.param.totalBytes) + "_" + std::to_string(info.param.sectorBytes);
                         });
} // namespace
