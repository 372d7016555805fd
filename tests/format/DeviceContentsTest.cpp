/*
 * Checks the German text that describeContents gives for a device, from what lies in its bytes.
 * The images come from the project's own formatters, from bytes set by hand and, where it is
 * installed, from mkntfs.
 */
#include <memory>

#include <gtest/gtest.h>

#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/format/FATFormatter.h"
#include "tests/format/Command.h"
#include "tests/format/ImageFile.h"
#include "tests/support/MemoryDevice.h"
#include "tools/brelvaro-mkfs/DeviceContents.h"
using namespace brelvaro::format;
using namespace brelvaro::mkfscli;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t mib = 1048576;

TEST(DeviceContents, NamesWhatTheFormattersWrote)
{
    auto fat = std::make_shared<MemoryDevice>(64 * mib);
    FATFormatter::formatFAT32(*fat, 64 * mib, 512, "x", 0);
    EXPECT_EQ(describeContents(fat, 64 * mib), "FAT32");
    auto exfat = std::make_shared<MemoryDevice>(16 * mib);
    FATFormatter::formatExFAT(*exfat, 16 * mib, 4096, "x", 0);
    EXPECT_EQ(describeContents(exfat, 16 * mib), "exFAT");
}

TEST(DeviceContents, UnknownEmptyAndPartitioned)
{
    auto empty = std::make_shared<MemoryDevice>(mib);
    EXPECT_EQ(describeContents(empty, mib), "unbekannt");
    // Shorter than one 512-byte sector, so there is no complete boot sector to look at.
    auto tiny = std::make_shared<MemoryDevice>(100);
    EXPECT_EQ(describeContents(tiny, 100), "unbekannt");

    auto disk = std::make_shared<MemoryDevice>(4 * mib);
    for (int entry = 0; entry < 2; ++entry) {
        // Partition entries are 16 bytes long and start at 446, with the type at +4, the first
        // sector at +8 and the sector count at +12. The two entries cover sectors 2048 to 4095 and
        // 4096 to 6143, inside the 8192 sectors of the disk.
        std::size_t at = 446 + 16 * std::size_t(entry);
        disk->bytes[at + 4] = 0x07;
        setU32(disk->bytes, 2048 + 2048 * std::uint32_t(entry), at + 8);
        setU32(disk->bytes, 2048, at + 12);
    }
    setU16(disk->bytes, 0xAA55, 510);
    EXPECT_EQ(describeContents(disk, 4 * mib), "Partitionstabelle mit 2 Partitionen");
}

TEST(DeviceContents, NTFSWithItsLabel)
{
    if (runCommand("command -v mkntfs").status != 0)
        GTEST_SKIP() << "mkntfs is not installed";
    ImageFile image(32 * mib);
    // -F is needed because the target is a regular file and not a block device.
    CommandResult made = runCommand("mkntfs -F -Q -q -L Daten " + shellQuoted(image.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    auto device = std::make_shared<FileDevice>(image.string(), false);
    EXPECT_EQ(describeContents(device, 32 * mib), "NTFS „Daten“");

    // Only the OEM name: still NTFS, without a label to show.
    auto broken = std::make_shared<MemoryDevice>(mib);
    const char oem[] = "NTFS    ";
    // Eight characters without the terminating zero, at offset 3 of the boot sector.
    std::copy(oem, oem + 8, broken->bytes.begin() + 3);
    EXPECT_EQ(describeContents(broken, mib), "NTFS");
}
} // namespace
