/*
 * Formats FAT32 volumes onto in-memory and recording devices and compares the result byte by byte
 * with the expected layout. One fixture formats a 64 MiB volume afresh for each of its tests, over
 * a device filled with a known pattern, so a byte the formatter left alone can be told from one it
 * set to zero. The other tests set up their own devices to look at which ranges are written, which
 * requests are refused, how a write error travels and where the volume ID comes from. Expected
 * positions come from FAT32Geometry, whose own numbers are tested separately.
 */
#include <memory>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/format/FAT32Geometry.h"
#include "extension/format/FATFormatter.h"
#include "tests/format/FixedSerial.h"
#include "tests/format/Refusals.h"
#include "tests/support/MemoryDevice.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t tib = 1024 * 1024 * mib;

// As 7 is odd, the values run through all 256 bytes before repeating: 3, 10, 17 and so on. Just
// one byte in 256 is zero, so a region the formatter failed to clear cannot pass allZero.
std::uint8_t pattern(std::size_t at) { return std::uint8_t(at * 7 + 3); }

std::shared_ptr<MemoryDevice> patterned(std::size_t bytes)
{
    auto device = std::make_shared<MemoryDevice>(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        device->bytes[i] = pattern(i);
    return device;
}

bool allZero(ByteView view)
{
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (view.u8(i) != 0)
            return false;
    }
    return true;
}

// The fixed serial and the label with a character FAT refuses make each boot sector field
// predictable. The geometry is computed from the same size that SetUp formats; change both
// together.
class FAT32Format64MiB : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = patterned(64 * mib);
        FATFormatter::formatFAT32(*device, 64 * mib, 512, "mein stick!", 2048, serial);
        // The view is set once the device exists and reads its bytes in place, so device->bytes
        // must not be resized afterwards.
        disk = ByteView(device->bytes);
    }
    ByteView sector(std::size_t n) const { return disk.slice(n * 512, 512); }

    FixedSerial serial {0x1122334455667788};
    std::shared_ptr<MemoryDevice> device;
    // Starts over an empty span because the device is only created in SetUp.
    ByteView disk {std::span<const std::uint8_t>()};
    const FAT32Geometry geometry = FAT32Geometry::compute(64 * mib);
};

TEST_F(FAT32Format64MiB, BootSector)
{
    ByteView boot = sector(0);
    EXPECT_EQ(boot.bytes(0, 3), (Bytes {0xEB, 0x58, 0x90}));
    EXPECT_EQ(boot.bytes(3, 8), (Bytes {'M', 'S', 'W', 'I', 'N', '4', '.', '1'}));
    EXPECT_EQ(boot.u16(11), 512);
    EXPECT_EQ(boot.u8(13), 1);
    EXPECT_EQ(boot.u16(14), 32);
    EXPECT_EQ(boot.u8(16), 2);
    // Reads two 16-bit fields at once, the root entry count and the 16-bit sector total. Both are
    // zero on FAT32, as is the 16-bit FAT size at 22.
    EXPECT_EQ(boot.u32(17), 0u);
    EXPECT_EQ(boot.u8(21), 0xF8);
    EXPECT_EQ(boot.u16(22), 0);
    EXPECT_EQ(boot.u16(24), 63);
    EXPECT_EQ(boot.u16(26), 255);
    // The value passed to formatFAT32 as the fifth argument, the number of sectors before the
    // volume.
    EXPECT_EQ(boot.u32(28), 2048u);
    // 64 MiB / 512 = 131072 sectors.
    EXPECT_EQ(boot.u32(32), 131072u);
    EXPECT_EQ(boot.u32(36), 1016u);
    EXPECT_EQ(boot.u32(40), 0u);
    EXPECT_EQ(boot.u32(44), 2u);
    EXPECT_EQ(boot.u16(48), 1);
    EXPECT_EQ(boot.u16(50), 6);
    EXPECT_TRUE(allZero(boot.slice(52, 12)));
    EXPECT_EQ(boot.u8(64), 0x80);
    EXPECT_EQ(boot.u8(65), 0);
    EXPECT_EQ(boot.u8(66), 0x29);
    // The volume ID has 32 bits, so only the lower half of the 64-bit serial 0x1122334455667788 is
    // kept.
    EXPECT_EQ(boot.u32(67), 0x55667788u);
    // The exclamation mark is dropped, the rest is upper-cased, and the ten characters are padded
    // with a space to fill the 11-byte field.
    EXPECT_EQ(std::string(boot.data() + 71, boot.data() + 82), "MEIN STICK ");
    EXPECT_EQ(std::string(boot.data() + 82, boot.data() + 90), "FAT32   ");
    EXPECT_TRUE(allZero(boot.slice(90, 420)));
    EXPECT_EQ(boot.u16(510), 0xAA55);
    // One draw per format: the backup boot sector must carry the same ID, so a second draw would
    // be wrong.
    EXPECT_EQ(serial.draws, 1);
}

TEST_F(FAT32Format64MiB, ReservedAreaAndBackups)
{
    ByteView info = sector(1);
    EXPECT_EQ(info.u32(0), 0x41615252u);
    EXPECT_EQ(info.u32(484), 0x61417272u);
    // Of 129008 clusters the root directory takes one, which leaves 129007 free. The search hint
    // below is 3 because clusters are numbered from 2 and the root has that number.
    EXPECT_EQ(info.u32(488), 129007u);
    EXPECT_EQ(info.u32(492), 3u);
    EXPECT_EQ(info.u32(508), 0xAA550000u);
    EXPECT_TRUE(allZero(info.slice(4, 480)));
    EXPECT_TRUE(allZero(info.slice(496, 12)));
    // Sector 2 and its backup hold nothing but the closing signature.
    for (std::size_t n : {2, 8}) {
        EXPECT_TRUE(allZero(sector(n).slice(0, 508))) << n;
        EXPECT_EQ(sector(n).bytes(508, 4), (Bytes {0, 0, 0x55, 0xAA})) << n;
    }
    // The backup of the first three sectors starts at sector 6, the number stored at offset 50 of
    // the boot sector.
    for (std::size_t n : {0, 1, 2})
        EXPECT_EQ(sector(n).bytes(0, 512), sector(n + 6).bytes(0, 512)) << n;
    for (std::size_t n : {3, 4, 5, 9, 20, 31})
        EXPECT_TRUE(allZero(sector(n))) << n;
}

TEST_F(FAT32Format64MiB, BothFATsAndTheRootDirectory)
{
    const std::size_t fatBytes = geometry.fatSectors * 512;
    for (unsigned fat = 0; fat < 2; ++fat) {
        ByteView table = disk.slice(geometry.fatOffsetBytes(fat), fatBytes);
        // Entry 0 repeats the media byte 0xF8 in its low bits, entry 1 is reserved, and entry 2
        // ends the one-cluster chain of the root directory. Everything after that must read as
        // free.
        EXPECT_EQ(table.u32(0), 0x0FFFFFF8u) << fat;
        EXPECT_EQ(table.u32(4), 0x0FFFFFFFu) << fat;
        EXPECT_EQ(table.u32(8), 0x0FFFFFFFu) << fat;
        EXPECT_TRUE(allZero(table.slice(12, fatBytes - 12))) << fat;
    }
    ByteView root = disk.slice(geometry.rootDirectoryOffsetBytes(), 512);
    EXPECT_EQ(std::string(root.data(), root.data() + 11), "MEIN STICK ");
    // Attribute 0x08 marks the entry as the volume label. Its time fields stay zero, as the next
    // check covers the rest of the sector.
    EXPECT_EQ(root.u8(11), 0x08);
    EXPECT_TRUE(allZero(root.slice(12, 500)));
}

TEST_F(FAT32Format64MiB, DataAreaKeepsItsBytes)
{
    // At this size the system area ends after 32 + 2032 + 1 = 2065 sectors, at byte 1057280.
    // ASSERT stops at the first changed byte, as one message per byte could mean millions.
    std::size_t end = geometry.rootDirectoryOffsetBytes() + geometry.clusterBytes();
    for (std::size_t i = end; i < device->bytes.size(); ++i)
        ASSERT_EQ(device->bytes[i], pattern(i)) << "byte " << i;
}

// Reserved area, both FATs and the root cluster lie back to back from byte 0;
// the formatter writes exactly that range, whatever the size.
TEST(FAT32Format, WritesOnlyTheSystemArea)
{
    // The sizes are the smallest one accepted, one just past the step to 8 sectors per cluster
    // with an odd byte left over, and the largest one accepted.
    for (std::uint64_t bytes : std::initializer_list<std::uint64_t> {64 * mib, 272629760 + 1, 2 * tib - 1}) {
        RecordingDevice device(bytes);
        FixedSerial serial(1);
        FATFormatter::formatFAT32(device, bytes, 512, "x", 0, serial);
        FAT32Geometry g = FAT32Geometry::compute(bytes);
        ASSERT_EQ(device.ranges.size(), 1u) << bytes;
        EXPECT_EQ(device.ranges.begin()->first, 0u);
        EXPECT_EQ(device.ranges.begin()->second, g.rootDirectoryOffsetBytes() + g.clusterBytes()) << bytes;
    }
}

TEST(FAT32Format, RefusalsComeBeforeAnyWrite)
{
    // Rows with false in the third field expect readOnly even for 10 bytes and 4096-byte sectors,
    // so that refusal has to win over those for size and sector. The size limits are tested right
    // at their edges, and the 4 TiB device is larger than each requested size.
    expectRefusedBeforeWriting(
        {
            {64 * mib, 512, false, NTFSError::Kind::readOnly, ""},
            {10, 4096, false, NTFSError::Kind::readOnly, ""},
            {64 * mib, 4096, true, NTFSError::Kind::unsupported, "FAT32 mit Sektorgröße 4096"},
            {64 * mib, 0, true, NTFSError::Kind::unsupported, "FAT32 mit Sektorgröße 0"},
            {64 * mib - 1, 512, true, NTFSError::Kind::invalidArgument, "FAT32 auf Laufwerken unter 64 MB"},
            {0, 512, true, NTFSError::Kind::invalidArgument, "FAT32 auf Laufwerken unter 64 MB"},
            {2 * tib, 512, true, NTFSError::Kind::unsupported, "FAT32 auf Laufwerken über 2 TB"},
            {3 * tib, 512, true, NTFSError::Kind::unsupported, "FAT32 auf Laufwerken über 2 TB"},
        },
        4 * tib, [](RecordingDevice& device, std::uint64_t bytes, std::ptrdiff_t sector) {
            FATFormatter::formatFAT32(device, bytes, sector, "x", 0);
        });
}

TEST(FAT32Format, WriteErrorReachesTheCaller)
{
    auto inner = std::make_shared<MemoryDevice>(64 * mib);
    FailDevice device(inner, 3);
    try {
        FATFormatter::formatFAT32(device, 64 * mib, 512, "x", 0);
        // Reached only if the formatter swallows the error. The text checked below belongs to the
        // device, so it must arrive unchanged.
        FAIL();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), NTFSError::Kind::io);
        EXPECT_EQ(error.text(), "Testfehler beim Schreiben");
    }
}

TEST(FAT32Format, VolumeIDsDifferWithoutAFixedSource)
{
    // Without a serial argument the formatter has to find its own value, and two volumes must not
    // share an ID. The empty label also shows the fallback name, padded to 11 bytes.
    MemoryDevice first(64 * mib), second(64 * mib);
    FATFormatter::formatFAT32(first, 64 * mib, 512, "", 0);
    FATFormatter::formatFAT32(second, 64 * mib, 512, "", 0);
    EXPECT_NE(ByteView(first.bytes).u32(67), ByteView(second.bytes).u32(67));
    EXPECT_EQ(std::string(first.bytes.begin() + 71, first.bytes.begin() + 82), "NO NAME    ");
}
} // namespace
