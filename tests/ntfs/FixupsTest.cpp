/*
 * Runs protectFixups and applyFixups on buffers in memory, without a volume. Protecting raises the
 * sequence number and writes it over the last two bytes of each 512-byte stride, whose former
 * content goes into the update sequence array. Applying checks signature, array and stride ends,
 * then puts the content back or throws.
 */
#include <gtest/gtest.h>

#include "tests/support/ErrorText.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/RecordEncoding.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {

TEST(Fixups, ProtectThenApplyRestoresTheBuffer)
{
    Bytes record = newRecordBuffer(1024, 7, 1, 1);
    // Distinct bytes at both stride ends, so that losing or swapping them would show.
    record[510] = 0x12, record[511] = 0x34, record[1022] = 0x56, record[1023] = 0x78;
    Bytes disk = record;
    protectFixups(disk);
    // The array starts at 48 with the number, followed by two saved values at 50 and 52. It ends
    // at 54, which is why the comparison below leaves out 48 to 53.
    EXPECT_EQ(ByteView(disk).u16(48), 1);
    EXPECT_EQ(ByteView(disk).u16(510), 1);
    EXPECT_EQ(ByteView(disk).u16(1022), 1);
    applyFixups(disk, "FILE");
    // Everything but the update sequence array is back as it was.
    for (std::size_t i : {std::size_t(0), std::size_t(54)})
        EXPECT_TRUE(std::equal(disk.begin() + std::ptrdiff_t(i), disk.begin() + (i == 0 ? 48 : 1024),
                               record.begin() + std::ptrdiff_t(i)));
    // The saved bytes 0x12, 0x34 read as a little-endian value.
    EXPECT_EQ(ByteView(disk).u16(50), 0x3412);
}

TEST(Fixups, SequenceNumberSkipsZero)
{
    struct Case {
        std::uint16_t before, after;
    };
    // 0xFFFF + 1 wraps to 0, which is passed over, so the next number is 1.
    for (Case c : {Case{0xFFFF, 1}, Case{0, 1}, Case{7, 8}}) {
        Bytes record = newRecordBuffer(1024, 0, 1, 0);
        setU16(record, c.before, 48);
        protectFixups(record);
        EXPECT_EQ(ByteView(record).u16(48), c.after);
    }
}

TEST(Fixups, IndexBlocksUse512ByteStrides)
{
    Bytes block(4096, 0);
    std::copy_n("INDX", 4, block.begin());
    setU16(block, 40, 4);
    // 4096 / 512 = 8 strides plus the number itself make 9.
    setU16(block, 9, 6);
    protectFixups(block);
    for (std::size_t stride = 1; stride <= 8; ++stride)
        EXPECT_EQ(ByteView(block).u16(512 * stride - 2), 1);
    EXPECT_NO_THROW(applyFixups(block, "INDX"));
}

TEST(Fixups, Failures)
{
    Bytes record = newRecordBuffer(1024, 0, 1, 0);
    protectFixups(record);
    Bytes torn = record;
    // Offset 1022 is the end of the second stride, hence Fixup 2 in the message.
    setU16(torn, 99, 1022);
    EXPECT_EQ(errorPayload([&] { applyFixups(torn, "FILE"); }), "Block unvollständig geschrieben (Fixup 2)");
    Bytes wrongSignature = record;
    wrongSignature[0] = 'B';
    EXPECT_EQ(errorPayload([&] { applyFixups(wrongSignature, "FILE"); }), "Kennung FILE fehlt");
    Bytes noCount = record;
    setU16(noCount, 0, 6);
    EXPECT_EQ(errorPayload([&] { applyFixups(noCount, "FILE"); }), "Fixup-Tabelle");
    Bytes tooLong = record;
    setU16(tooLong, 4, 6); // needs 1536 bytes
    EXPECT_EQ(errorPayload([&] { applyFixups(tooLong, "FILE"); }), "Fixup-Tabelle");
    Bytes arrayOutside = record;
    // The number is now taken from 1020 and no longer matches the end of the first stride, so that
    // mismatch is what gets reported.
    setU16(arrayOutside, 1020, 4);
    EXPECT_EQ(errorPayload([&] { applyFixups(arrayOutside, "FILE"); }), "Block unvollständig geschrieben (Fixup 1)");
}
} // namespace
