/*
 * Builds small disk images in memory, with an MBR or a GPT laid out by hand, and checks the
 * partitions that readPartitions finds in them. The last test covers OffsetDevice, which presents
 * a byte range of another device as a device of its own and must refuse access beyond that range.
 */
#include <gtest/gtest.h>

#include "extension/device/ByteWriter.h"
#include "extension/device/OffsetDevice.h"
#include "extension/device/PartitionTable.h"
#include "tests/support/MemoryDevice.h"

using namespace brelvaro::device;

namespace {
// Writes one 16-byte slot of the table at byte 446 and the closing signature. The index must be 0
// to 3: slot 3 ends at byte 509, and a slot 4 would run over the signature at 510.
void setMBREntry(Bytes& disk, int index, std::uint8_t type, std::uint32_t start, std::uint32_t sectors)
{
    std::size_t at = 446 + std::size_t(index) * 16;
    disk[at + 4] = type;
    setU32(disk, start, at + 8);
    setU32(disk, sectors, at + 12);
    setU16(disk, 0xAA55, 510);
}

TEST(PartitionTable, ReadsMBRPrimaries)
{
    Bytes disk(1 << 20);
    setMBREntry(disk, 0, 0x07, 128, 1024);
    // Slot 1 stays empty. Numbers follow the slot and not the position in the result, so the
    // second partition found is number 3.
    setMBREntry(disk, 2, 0x0C, 1500, 100);
    MemoryDevice device(disk);
    std::vector<Partition> parts = readPartitions(device, disk.size());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].number, 1);
    EXPECT_EQ(parts[0].offsetBytes, 65536u);
    EXPECT_EQ(parts[0].lengthBytes, 1024u * 512);
    EXPECT_EQ(parts[0].type, "0x07");
    EXPECT_EQ(parts[1].number, 3);
}

TEST(PartitionTable, ReadsGPTBehindProtectiveMBR)
{
    Bytes disk(1 << 20);
    // 1 MiB is 2048 sectors, so the protective entry spans sectors 1 to 2047.
    setMBREntry(disk, 0, 0xEE, 1, 2047);
    std::copy_n("EFI PART", 8, disk.begin() + 512);
    // The header says that the entries start at sector 2, that there are 128 of them and that one
    // takes 128 bytes.
    setU64(disk, 2, 512 + 72);
    setU32(disk, 128, 512 + 80);
    setU32(disk, 128, 512 + 84);
    std::size_t entry = 1024 + 128; // second slot; the first stays unused
    // One non-zero byte in the type GUID is enough to mark the slot as used.
    disk[entry] = 0xA2;
    setU64(disk, 40, entry + 32);
    // The last sector is inclusive: 1063 - 40 + 1 = 1024 sectors.
    setU64(disk, 1063, entry + 40);
    MemoryDevice device(disk);
    std::vector<Partition> parts = readPartitions(device, disk.size());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].number, 2);
    EXPECT_EQ(parts[0].offsetBytes, 40u * 512);
    EXPECT_EQ(parts[0].lengthBytes, 1024u * 512);
}

TEST(PartitionTable, OffsetDeviceStaysInsideItsWindow)
{
    // The test keeps its own pointer to the disk so that it can look at the raw bytes behind the
    // window, which covers 1024 to 2047.
    auto disk = std::make_shared<MemoryDevice>(Bytes(4096, 7));
    disk->bytes[1024] = 42;
    OffsetDevice part(disk, 1024, 1024);
    EXPECT_EQ(part.read(0, 1)[0], 42);
    EXPECT_THROW(part.read(1000, 100), NTFSError);
    const std::uint8_t one[] = {9};
    part.write(one, 1023);
    EXPECT_EQ(disk->bytes[2047], 9);
    // Offset 1024 would be byte 2048, which the disk has but the window does not.
    EXPECT_THROW(part.write(one, 1024), NTFSError);
}
} // namespace
