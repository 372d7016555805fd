/*
 * Formats devices in memory as exFAT and checks the result byte by byte. The parameterised tests
 * share a fixture that fills the device with a pattern, formats it and computes the geometry
 * again, so that each test can find its area of the volume and tell cleared bytes from untouched
 * ones. The other tests look at which sectors are written, which requests are refused and how a
 * write error comes back.
 */
#include <memory>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/format/ExFATBootRegion.h"
#include "extension/format/ExFATGeometry.h"
#include "extension/format/FATFormatter.h"
#include "extension/format/UpcaseTable.h"
#include "tests/format/ExpandedUpcase.h"
#include "tests/format/FixedSerial.h"
#include "tests/format/Refusals.h"
#include "tests/support/MemoryDevice.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::uint64_t tib = 1024 * gib;

// Since 13 is odd, the pattern runs through all 256 byte values before it repeats: 5, 18, 31 and
// so on. Both a stray write and an area left uncleared therefore show up.
std::uint8_t pattern(std::size_t at) { return std::uint8_t(at * 13 + 5); }

// An empty view counts as zero, which the checks of leftover space rely on when an area is exactly
// full.
bool allZero(ByteView view)
{
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (view.u8(i) != 0)
            return false;
    }
    return true;
}

// Written out here from the published definition, not taken from the formatter.
std::uint32_t bootChecksum(ByteView region, std::size_t sectorBytes)
{
    // Each step rotates the sum right by one bit and adds the next byte, wrapping at 32 bits; a
    // sum of 1 becomes 0x80000000 before the addition. The bytes left out are the volume flags
    // (106 and 107) and the percentage in use (112), which change while the volume is used.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 11 * sectorBytes; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region.u8(i);
    }
    return sum;
}

// The same rotation and addition as bootChecksum, but with no byte left out.
std::uint32_t tableChecksum(ByteView bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + bytes.u8(i);
    return sum;
}

// storedLabel is what should remain of label on the volume after unusable characters are dropped
// and the rest is shortened.
struct Layout {
    std::uint64_t totalBytes;
    std::uint64_t sectorBytes;
    const char* label;
    std::string storedLabel;
};

class ExFATFormatLayout : public ::testing::TestWithParam<Layout> {
protected:
    // The pattern has to be in place before formatting. The view is taken last and points into the
    // device's bytes, so these must not be resized afterwards.
    void SetUp() override
    {
        const Layout& p = GetParam();
        device = std::make_shared<MemoryDevice>(p.totalBytes);
        for (std::size_t i = 0; i < device->bytes.size(); ++i)
            device->bytes[i] = pattern(i);
        FATFormatter::formatExFAT(*device, p.totalBytes, std::ptrdiff_t(p.sectorBytes), p.label, 0x0102030405060708, serial);
        g = ExFATGeometry::compute(p.totalBytes, p.sectorBytes);
        disk = ByteView(device->bytes);
    }
    ByteView sectors(std::uint64_t first, std::uint64_t count) const
    {
        return disk.slice(first * g.sectorBytes, count * g.sectorBytes);
    }
    // Cluster numbers start at 2, as in the FAT; clusterOffsetBytes turns them into a byte offset
    // on the volume.
    ByteView cluster(std::uint64_t number, std::uint64_t count = 1) const
    {
        return disk.slice(g.clusterOffsetBytes(number), count * g.clusterBytes);
    }

    FixedSerial serial {0xAABBCCDDEEFF0011};
    std::shared_ptr<MemoryDevice> device;
    ExFATGeometry g;
    ByteView disk {std::span<const std::uint8_t>()};
};

TEST_P(ExFATFormatLayout, MainBootSector)
{
    ByteView boot = sectors(0, 1);
    EXPECT_EQ(boot.bytes(0, 11), (Bytes {0xEB, 0x76, 0x90, 'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '}));
    EXPECT_TRUE(allZero(boot.slice(11, 53)));
    EXPECT_EQ(boot.u64(64), 0x0102030405060708u);
    EXPECT_EQ(boot.u64(72), GetParam().totalBytes / GetParam().sectorBytes);
    EXPECT_EQ(boot.u32(80), g.fatOffset);
    EXPECT_EQ(boot.u32(84), g.fatLength);
    EXPECT_EQ(boot.u32(88), g.heapOffset);
    EXPECT_EQ(boot.u32(92), g.clusterCount);
    EXPECT_EQ(boot.u32(96), g.rootCluster);
    // The lower 32 bits of the drawn number 0xAABBCCDDEEFF0011.
    EXPECT_EQ(boot.u32(100), 0xEEFF0011u);
    EXPECT_EQ(boot.u16(104), 0x0100);
    EXPECT_EQ(boot.u16(106), 0);
    // Sizes are stored as powers of two: 9 for 512-byte sectors, 12 for 4096.
    EXPECT_EQ(1u << boot.u8(108), GetParam().sectorBytes);
    EXPECT_EQ(1u << boot.u8(109), g.sectorsPerCluster);
    EXPECT_EQ(boot.u8(110), 1);
    EXPECT_EQ(boot.u8(111), 0x80);
    EXPECT_EQ(boot.u8(112), g.percentInUse());
    EXPECT_TRUE(allZero(boot.slice(113, 397)));
    EXPECT_EQ(boot.u16(510), 0xAA55);
    EXPECT_EQ(serial.draws, 1);
}

TEST_P(ExFATFormatLayout, BootRegionChecksumAndBackup)
{
    const std::size_t s = g.sectorBytes;
    ByteView region = sectors(0, 12);
    // Sectors 1 to 8 are zero except for the signature in their last four bytes. For n = 1 and
    // 512-byte sectors it lies at 1020.
    for (std::size_t n = 1; n <= 8; ++n) {
        EXPECT_TRUE(allZero(region.slice(n * s, s - 4))) << n;
        EXPECT_EQ(region.u32((n + 1) * s - 4), 0xAA550000u) << n;
    }
    EXPECT_TRUE(allZero(region.slice(9 * s, 2 * s)));
    const std::uint32_t checksum = bootChecksum(region, s);
    // Sector 11 is filled with copies of the checksum over the eleven sectors before it.
    for (std::size_t at = 11 * s; at < 12 * s; at += 4)
        ASSERT_EQ(region.u32(at), checksum) << at;
    // The backup region in sectors 12 to 23 repeats the first one, checksum included.
    EXPECT_EQ(sectors(12, 12).bytes(0, 12 * s), region.bytes(0, 12 * s));
}

TEST_P(ExFATFormatLayout, FATAndAllocationBitmap)
{
    ByteView fat = sectors(g.fatOffset, g.fatLength);
    EXPECT_EQ(fat.u32(0), 0xFFFFFFF8u);
    EXPECT_EQ(fat.u32(4), 0xFFFFFFFFu);
    const std::uint64_t upcase = g.firstUpcaseCluster();
    // The bitmap, the up-case table and the root directory lie one behind the other from cluster
    // 2, each as its own chain. With 16 MiB and 512-byte sectors they take clusters 2, 3 and 4, so
    // every chain ends at its first entry.
    for (std::uint64_t c = 2; c < g.rootCluster; ++c) {
        bool lastOfChain = c + 1 == upcase || c + 1 == g.rootCluster;
        EXPECT_EQ(fat.u32(4 * c), lastOfChain ? 0xFFFFFFFFu : std::uint32_t(c + 1)) << c;
    }
    EXPECT_EQ(fat.u32(4 * g.rootCluster), 0xFFFFFFFFu);
    // Entries behind the root directory must be zero, meaning free. With the root in cluster 4,
    // the first 20 bytes are in use.
    std::size_t used = 4 * (g.rootCluster + 1);
    EXPECT_TRUE(allZero(fat.slice(used, fat.size() - used)));
    EXPECT_TRUE(allZero(sectors(24, g.fatOffset - 24)));

    ByteView bitmap = cluster(2, g.bitmapClusters);
    for (std::uint64_t bit = 0; bit < 8 * bitmap.size(); ++bit) {
        bool set = bitmap.u8(bit / 8) >> (bit % 8) & 1;
        // Bit n stands for cluster n + 2, so a root in cluster 4 means that bits 0 to 2 are set.
        // The loop covers the whole of the bitmap's clusters, including the padding after the last
        // real cluster.
        ASSERT_EQ(set, bit <= g.rootCluster - 2) << bit;
    }
}

TEST_P(ExFATFormatLayout, UpcaseTableAndRootDirectory)
{
    ByteView root = cluster(g.rootCluster);
    // The table's length in bytes comes from its directory entry, which starts at 64 and keeps the
    // length at +24. The geometry only knows whole clusters.
    const std::uint64_t tableBytes = root.u64(88);
    ASSERT_EQ(g.upcaseClusters, (tableBytes + g.clusterBytes - 1) / g.clusterBytes);
    ByteView table = cluster(g.firstUpcaseCluster(), g.upcaseClusters);
    EXPECT_EQ(expandUpcaseTable(table.slice(0, tableBytes)), builtInUpcaseTable());
    // The write limit in WritesOnlyBootRegionsFATAndFirstClusters counts on the table staying
    // below this size.
    EXPECT_LT(tableBytes, 8192u);
    EXPECT_TRUE(allZero(table.slice(tableBytes, table.size() - tableBytes)));

    const std::u16string label = utf16FromUTF8(GetParam().storedLabel);
    // Without a label the entry stays in place with the in-use bit 0x80 cleared.
    EXPECT_EQ(root.u8(0), label.empty() ? 0x03 : 0x83);
    EXPECT_EQ(root.u8(1), label.size());
    EXPECT_EQ(root.utf16Units(2, label.size()), label);
    // The label field holds 11 UTF-16 units. With all of them used, 8 bytes remain to be zero.
    EXPECT_TRUE(allZero(root.slice(2 + 2 * label.size(), 30 - 2 * label.size())));

    EXPECT_EQ(root.u8(32), 0x81);
    EXPECT_TRUE(allZero(root.slice(33, 19)));
    EXPECT_EQ(root.u32(52), 2u);
    EXPECT_EQ(root.u64(56), (g.clusterCount + 7) / 8);

    EXPECT_EQ(root.u8(64), 0x82);
    EXPECT_EQ(root.u32(68), tableChecksum(table.slice(0, tableBytes)));
    EXPECT_EQ(root.u32(84), g.firstUpcaseCluster());
    // A zero type byte ends the directory, so old bytes left in the rest of the cluster could be
    // read as entries.
    EXPECT_TRUE(allZero(root.slice(96, root.size() - 96)));
}

TEST_P(ExFATFormatLayout, HeapKeepsItsBytesBehindTheRootDirectory)
{
    // The first byte after the root directory's cluster; from here on the pattern must be intact.
    std::size_t end = g.clusterOffsetBytes(g.rootCluster + 1);
    for (std::size_t i = end; i < device->bytes.size(); ++i)
        ASSERT_EQ(device->bytes[i], pattern(i)) << "byte " << i;
}

// The third label consists of control characters only and ends up empty. The last one loses the
// colon and the slash and is cut to 11 characters.
INSTANTIATE_TEST_SUITE_P(Sizes, ExFATFormatLayout,
                         ::testing::Values(Layout {16 * mib, 512, "Daten", "Daten"},
                                           Layout {16 * mib, 4096, "", ""},
                                           Layout {16801792, 512, "\x01\x02", ""},
                                           Layout {300 * mib, 512, "Größe:Fotos/2024", "GrößeFotos2"}));

TEST(ExFATFormat, SixteenMebibytesMatchTheKnownLayout)
{
    MemoryDevice device(16 * mib);
    FATFormatter::formatExFAT(device, 16 * mib, 512, "", 0);
    ByteView boot(device.bytes);
    EXPECT_EQ(boot.u32(80), 24u);
    EXPECT_EQ(boot.u32(84), 32u);
    EXPECT_EQ(boot.u32(88), 56u);
    // 32768 sectors less the 56 before the heap leave 32712, which is 4089 clusters of 8 sectors.
    EXPECT_EQ(boot.u32(92), 4089u);
    EXPECT_EQ(boot.u32(96), 4u);
    EXPECT_EQ(boot.u8(112), 0);
}

TEST(ExFATFormat, ChecksumSkipsOnlyFlagsAndPercentInUse)
{
    ExFATGeometry g = ExFATGeometry::compute(16 * mib, 512);
    Bytes region = exFATBootRegion(g, 0, 42);
    const std::uint32_t original = exFATBootChecksum(region, 512);
    EXPECT_EQ(original, bootChecksum(ByteView(region), 512));
    for (std::size_t at = 0; at < 11 * 512; ++at) {
        Bytes changed = region;
        // Rotating and adding can both be undone, so a single changed byte always changes the
        // final sum unless that byte is skipped.
        changed[at] ^= 0x5A;
        bool skipped = at == 106 || at == 107 || at == 112;
        ASSERT_EQ(exFATBootChecksum(changed, 512) == original, skipped) << at;
    }
}

// Nothing beyond the root directory's cluster is written, and on a device
// that holds zeros the areas to be cleared are only read: the writes are the
// two boot regions, the FAT's first sector and the sectors of the bitmap, the
// up-case table and the root directory that hold more than zeros.
TEST(ExFATFormat, WritesOnlyBootRegionsFATAndFirstClusters)
{
    for (std::uint64_t bytes : std::initializer_list<std::uint64_t> {16 * mib, 16801792ull, 1 * gib, 8592031744ull, 4 * tib}) {
        for (std::uint64_t sectorBytes : {512, 4096}) {
            RecordingDevice device(bytes);
            FixedSerial serial(7);
            FATFormatter::formatExFAT(device, bytes, std::ptrdiff_t(sectorBytes), "x", 0, serial);
            ExFATGeometry g = ExFATGeometry::compute(bytes, sectorBytes);
            ASSERT_FALSE(device.ranges.empty());
            EXPECT_EQ(device.ranges.begin()->first, 0u);
            EXPECT_LE(device.ranges.rbegin()->second, g.clusterOffsetBytes(g.rootCluster + 1)) << bytes;
            const std::uint64_t upcaseSectors = (8192 + sectorBytes - 1) / sectorBytes;
            // The 3 stands for one sector each of FAT, bitmap and root directory. With 12-sector
            // boot regions and 512-byte sectors the limit is 24 + 3 + 16 = 43 sectors, whatever
            // the size of the volume.
            EXPECT_LE(device.bytesWritten, (2 * ExFATGeometry::bootRegionSectors + 3 + upcaseSectors) * sectorBytes)
                << bytes << " " << sectorBytes;
        }
    }
}

TEST(ExFATFormat, RefusalsComeBeforeAnyWrite)
{
    // In the fourth row a single byte is missing to the minimum size. The third row shows that a
    // read-only device is reported before an unsuitable sector size.
    expectRefusedBeforeWriting(
        {
            {16 * mib, 512, false, NTFSError::Kind::readOnly, ""},
            {16 * mib, 1024, true, NTFSError::Kind::unsupported, "exFAT mit Sektorgröße 1024"},
            {16 * mib, 2048, false, NTFSError::Kind::readOnly, ""},
            {16 * mib - 1, 512, true, NTFSError::Kind::invalidArgument, "exFAT auf Laufwerken unter 16 MB"},
            {16 * mib - 1, 4096, true, NTFSError::Kind::invalidArgument, "exFAT auf Laufwerken unter 16 MB"},
            {600 * tib, 512, true, NTFSError::Kind::unsupported, "Größe passt nicht zu exFAT"},
        },
        1024 * tib, [](RecordingDevice& device, std::uint64_t bytes, std::ptrdiff_t sector) {
            FATFormatter::formatExFAT(device, bytes, sector, "x", 0);
        });
}

TEST(ExFATFormat, WriteErrorReachesTheCaller)
{
    auto inner = std::make_shared<MemoryDevice>(16 * mib);
    FailDevice device(inner, 4);
    try {
        FATFormatter::formatExFAT(device, 16 * mib, 512, "x", 0);
        // Reached only if formatting swallows the error; FAIL ends the test there.
        FAIL();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), NTFSError::Kind::io);
        EXPECT_EQ(error.text(), "Testfehler beim Schreiben");
    }
}
} // namespace
