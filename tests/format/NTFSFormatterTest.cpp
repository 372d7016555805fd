// The NTFS formatter as a whole: what it refuses before writing anything,
// what a failing device does to it, what it leaves alone, and the label and
// serial number it stores.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/format/FixedClock.h"
#include "tests/format/FixedSerial.h"
#include "tests/format/PagedDevice.h"
#include "tests/format/Refusals.h"
#include "tests/support/MemoryDevice.h"
using namespace brelvaro::format;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t mib = 1048576;

// The value depends on the position, and as 29 is odd it repeats only after 256 bytes, so moved or
// cleared data stands out.
std::uint8_t pattern(std::size_t at) { return std::uint8_t(at * 29 + 3); }

TEST(NTFSFormatter, RefusalsComeBeforeAnyWrite)
{
    FixedSerial serial(1);
    // Each row gives device size, sector size, whether the device is writable, and the expected
    // error. A read-only device is reported first, even with a sector size of 520. The limit is
    // exact: 16 MiB less one byte is already too small. In the last row the extra 512 bytes go to
    // the backup sector, leaving 2^53 bytes, which at 2 MiB per cluster would be 2^32 clusters.
    expectRefusedBeforeWriting(
        {
            {16 * mib, 512, false, NTFSError::Kind::readOnly, ""},
            {16 * mib, 520, false, NTFSError::Kind::readOnly, ""},
            {16 * mib, 520, true, NTFSError::Kind::unsupported, "Sektorgröße 520"},
            {16 * mib, 256, true, NTFSError::Kind::unsupported, "Sektorgröße 256"},
            {16 * mib, 8192, true, NTFSError::Kind::unsupported, "Sektorgröße 8192"},
            {16 * mib - 1, 512, true, NTFSError::Kind::invalidArgument, "Laufwerke unter 16 MB"},
            {16 * mib - 1, 4096, true, NTFSError::Kind::invalidArgument, "Laufwerke unter 16 MB"},
            {0, 512, true, NTFSError::Kind::invalidArgument, "Laufwerke unter 16 MB"},
            // 2^53 usable bytes would need clusters above 2 MiB.
            {(1ull << 53) + 512, 512, true, NTFSError::Kind::unsupported, "Laufwerk zu groß"},
        },
        1ull << 60, [&](RecordingDevice& device, std::uint64_t bytes, std::ptrdiff_t sector) {
            NTFSFormatter::format(device, bytes, sector, "x", 0, serial);
        });
    // The serial number is drawn only once the size is accepted.
    EXPECT_EQ(serial.draws, 0);
}

TEST(NTFSFormatter, EveryWriteErrorReachesTheCallerUnchanged)
{
    // Count the writes of a whole format, then fail each of them in turn.
    auto counting = std::make_shared<MemoryDevice>(16 * mib);
    // Writes are counted from 1, so 0 lets the whole format run through.
    FailDevice all(counting, 0);
    NTFSFormatter::format(all, 16 * mib, 512, "x", 0);
    // Makes sure that the loop below has a real number of writes to go through.
    ASSERT_GT(all.writes, 20);
    for (int failing = 1; failing <= all.writes; ++failing) {
        // A fresh device for each round, so that no format starts on the remains of the one
        // before.
        FailDevice device(std::make_shared<MemoryDevice>(16 * mib), failing);
        try {
            NTFSFormatter::format(device, 16 * mib, 512, "x", 0);
            // Reached if the format swallowed the error and returned as if it had worked.
            ADD_FAILURE() << "write " << failing << " did not fail the format";
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::io) << failing;
            EXPECT_EQ(error.text(), "Testfehler beim Schreiben") << failing;
        }
        // The count stops at the failing write, so there is neither a retry nor an attempt to
        // clean up.
        EXPECT_EQ(device.writes, failing) << "nothing is written after the failing write";
    }
}

TEST(NTFSFormatter, BytesOutsideTheSystemFilesKeepTheirOldValues)
{
    MemoryDevice device(16 * mib);
    // Old content over the whole device, against which an unexpected write shows.
    for (std::size_t i = 0; i < device.bytes.size(); ++i)
        device.bytes[i] = pattern(i);
    NTFSFormatter::format(device, 16 * mib, 512, "x", 0);
    // Clusters 0-2 and 4-19, the root's index block at 515, 2047-2593, and
    // the last sector, which holds the backup boot sector.
    const std::pair<std::size_t, std::size_t> written[] = {
        {0, 3 * 4096}, {4 * 4096, 20 * 4096}, {515 * 4096, 516 * 4096}, {2047 * 4096, 2594 * 4096},
        {16 * mib - 512, 16 * mib},
    };
    std::size_t at = 0;
    // Only the gaps are compared: at runs up to the next start and then jumps to the end of that
    // area. The list must therefore be sorted and its last entry must reach the end of the device,
    // which the check after the loop confirms.
    for (auto [start, end] : written) {
        for (; at < start; ++at)
            ASSERT_EQ(device.bytes[at], pattern(at)) << "byte " << at;
        at = end;
    }
    EXPECT_EQ(at, device.bytes.size());
}

TEST(NTFSFormatter, SerialNumberIsDrawnOncePerFormatAndAllElseRepeats)
{
    // Both formats need the same clock, or their time stamps would differ.
    const FixedClock clock(1700000000);
    auto formatWith = [&](SerialSource& serials) {
        auto device = std::make_shared<PagedDevice>(64 * mib);
        NTFSFormatter::format(*device, 64 * mib, 512, "Daten", 0, serials, clock);
        return device;
    };
    FixedSerial fixed(0x0102030405060708);
    auto first = formatWith(fixed);
    auto second = formatWith(fixed);
    EXPECT_EQ(fixed.draws, 2);
    // Read once as raw bytes and once through the engine, so that both agree on the place and the
    // byte order.
    EXPECT_EQ(ByteView(first->read(0, 512)).u64(72), 0x0102030405060708u);
    EXPECT_EQ(NTFSVolume(first).serialNumber(), 0x0102030405060708u);
    EXPECT_EQ(first->ranges, second->ranges);
    // Comparing the ranges of the first device is enough, as the second was just found to have the
    // same ones.
    for (auto [start, end] : first->ranges)
        ASSERT_TRUE(first->read(start, std::ptrdiff_t(end - start)) == second->read(start, std::ptrdiff_t(end - start)))
            << start;

    // Two equal draws of 64 random bits are too unlikely to matter here.
    auto random1 = formatWith(SystemSerialSource::shared());
    auto random2 = formatWith(SystemSerialSource::shared());
    EXPECT_NE(ByteView(random1->read(0, 512)).u64(72), ByteView(random2->read(0, 512)).u64(72));
    // A different serial number changes values but not where anything is written.
    EXPECT_EQ(random1->ranges, first->ranges);
}

TEST(NTFSFormatter, OneFormatTimeInWholeSeconds)
{
    // The fraction tells cutting from rounding: rounded, it would give 1700000001.
    const FixedClock clock(1700000000.999);
    FixedSerial serial(1);
    auto device = std::make_shared<PagedDevice>(16 * mib);
    NTFSFormatter::format(*device, 16 * mib, 512, "", 0, serial, clock);
    NTFSVolume volume(device);
    for (std::uint64_t record : {0u, 5u, 9u, 11u, 15u}) {
        const NTFSVolume::FileInfo info = volume.info(record);
        for (Date date : {info.created, info.modified, info.changed, info.accessed})
            EXPECT_EQ(unixSeconds(date), 1700000000.0) << record;
    }
}

struct LabelCase {
    const char* given;
    std::string stored;
};

class NTFSVolumeLabel : public ::testing::TestWithParam<LabelCase> {};

// The label is read back through the engine, and then the attribute itself is looked up in record
// 3, because an empty name alone could also mean that it is absent.
TEST_P(NTFSVolumeLabel, StoredInVolumeNameAsTheEngineReadsIt)
{
    auto device = std::make_shared<PagedDevice>(16 * mib);
    NTFSFormatter::format(*device, 16 * mib, 4096, GetParam().given, 0);
    NTFSVolume volume(device);
    EXPECT_EQ(volume.volumeName(), GetParam().stored);
    // Present even when empty.
    const std::vector<Attribute> attributes = volume.readRecord(3).attributes;
    auto name = std::find_if(attributes.begin(), attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::volumeName; });
    ASSERT_NE(name, attributes.end());
    // The value is UTF-16 without a terminator, two bytes a unit: Daten2024x has 10 units, so 20
    // bytes.
    EXPECT_EQ(name->residentValue->size(), 2 * utf16FromUTF8(GetParam().stored).size());
}

// Colon, slash and control characters are dropped, which can leave an empty label. 40 characters
// are cut to the first 32. The camera sign needs a surrogate pair in UTF-16 and must come through
// whole.
INSTANTIATE_TEST_SUITE_P(Labels, NTFSVolumeLabel,
                         ::testing::Values(LabelCase {"Daten:2024/x", "Daten2024x"}, LabelCase {"\x01\x02\x1F", ""},
                                           LabelCase {"", ""},
                                           LabelCase {"0123456789abcdefghijklmnopqrstuvwxyzABCD",
                                                      "0123456789abcdefghijklmnopqrstuv"},
                                           LabelCase {"Fotos \xF0\x9F\x93\xB7 Größe", "Fotos \xF0\x9F\x93\xB7 Größe"}));

// The engine takes files on a new volume at once: the first new record grows
// the $MFT past its 64 initial records.
TEST(NTFSFormatter, EngineWritesOnTheNewVolume)
{
    auto device = std::make_shared<PagedDevice>(16 * mib);
    NTFSFormatter::format(*device, 16 * mib, 4096, "Daten", 0);
    NTFSVolume volume(device);
    volume.prepareForWriting();
    const std::uint64_t folder = volume.create(NTFSVolume::rootRecord, "Ordner", true).record;
    const std::uint64_t file = volume.create(folder, "Datei.txt", false).record;
    // 20000 bytes do not fit in a record of 1024, so the write has to allocate clusters, five of
    // 4096 bytes.
    const Bytes content(20000, 0x5A);
    volume.write(file, 0, content);
    // The first 64 records are numbers 0 to 63, so a number from 64 on proves that the $MFT grew.
    EXPECT_GE(file, 64u);
    // A second volume object reads what reached the device, not what the first one may still hold
    // in memory.
    NTFSVolume again(device);
    EXPECT_EQ(again.read(again.dataStream(again.lookup("Ordner/Datei.txt")), 0), content);
}
} // namespace
