/*
 * Checks the lowest level of writing: bytes through a run list, and whole $MFT records with their
 * mirror and update sequence numbers. The tests write through records() of a prepared volume and
 * then look at the raw bytes of the device, so a mistake shared by the engine's reading and
 * writing does not go unseen. Volumes have to be prepared first; one that is merely open refuses
 * to write. Where a test changes the image directly, it opens the volume again before going on.
 */
#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/RecordEncoding.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The cluster size of an image made without an argument; disk positions below are cluster numbers
// times this.
constexpr std::uint64_t cluster = 4096;

Bytes pattern(std::size_t count)
{
    Bytes bytes(count);
    // As 7 is odd, 256 bytes in a row are all different, so a piece written from the wrong offset
    // within that range shows.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = std::uint8_t(i * 7 + 1);
    return bytes;
}

TEST(VolumeWriting, WriteRunsMapsStreamOffsetsToClusters)
{
    SKIP_WITHOUT_MKNTFS();
    struct Piece {
        std::uint64_t disk;  // device position
        std::size_t from;    // offset within the data
        std::size_t count;
    };
    struct Case {
        const char* what;
        RunList runs;
        std::uint64_t offset;
        std::size_t count;
        std::string error;
        std::vector<Piece> written; // what reached the disk, nothing else did
    };
    const std::string gap = "Noch nicht unterstützt: Schreiben in eine Lücke";
    const std::string pastEnd = "Beschädigte Struktur: Schreiben hinter das Ende des belegten Bereichs";
    // Writing goes run by run, and what precedes an error stays on disk: from 8,000 the first 192
    // bytes reach the end of cluster 101 before the hole stops the rest. Across runs, 96 bytes
    // fill cluster 300 and 104 go to cluster 200. A hole is a listed run without clusters, while
    // stream cluster 1 missing from the list is damage. The last run is refused although cluster
    // 4094 itself exists, since its second cluster does not.
    const Case cases[] = {
        {"two clusters", {{0, 100, 2}, {2, std::nullopt, 2}}, 0, 8192, "no error", {{100 * cluster, 0, 8192}}},
        {"across runs", {{0, 300, 1}, {1, 200, 1}}, 4000, 200, "no error",
         {{300 * cluster + 4000, 0, 96}, {200 * cluster, 96, 104}}},
        {"into a hole", {{0, 100, 2}, {2, std::nullopt, 2}}, 8192, 1, gap, {}},
        {"data, then a hole", {{0, 100, 2}, {2, std::nullopt, 2}}, 8000, 400, gap, {{100 * cluster + 8000, 0, 192}}},
        {"past the last run", {{0, 100, 2}}, 8190, 10, pastEnd, {{100 * cluster + 8190, 0, 2}}},
        {"gap in the list", {{0, 100, 1}, {2, 200, 1}}, 4096, 1, pastEnd, {}},
        {"empty buffer anywhere", {{0, 100, 1}}, 1u << 30, 0, "no error", {}},
        {"run past the volume", {{0, 4094, 2}}, 0, 1,
         "Beschädigte Struktur: Run-Liste zeigt hinter das Laufwerksende", {}},
    };
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // Copied after the volume is prepared, so changes made by preparing count as part of the
    // starting state.
    const Bytes pristine = small.device->bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = pattern(c.count);
        EXPECT_EQ(errorText([&] { volume->records().writeRuns(c.runs, c.offset, data); }), c.error);
        Bytes expected = pristine;
        for (const Piece& piece : c.written)
            std::copy_n(data.begin() + std::ptrdiff_t(piece.from), piece.count,
                        expected.begin() + std::ptrdiff_t(piece.disk));
        // Compares the whole image, which also catches stray writes elsewhere. The comparison
        // stands inside EXPECT_TRUE so that a failure does not print both images.
        EXPECT_TRUE(small.device->bytes == expected);
        small.device->bytes = pristine;
    }
}

TEST(VolumeWriting, RefusesVolumesNotPrepared)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = small.open();
    Bytes record = small.recordBytes(5);
    const std::string readOnly = "Laufwerk ist nur zum Lesen geöffnet";
    EXPECT_EQ(errorText([&] { volume->records().writeRuns({{0, 100, 1}}, 0, Bytes(1)); }), readOnly);
    EXPECT_EQ(errorText([&] { volume->records().writeRecord(5, record); }), readOnly);
    // The refusal must come before the device is touched, not after a first write.
    EXPECT_EQ(small.device->writes, 0);
}

// Raw bytes of record n in the $MFT and in $MFTMirr.
struct RecordCopies {
    Bytes primary;
    Bytes mirror;
};

RecordCopies copiesOf(SmallVolume& small, NTFSVolume& volume, std::uint64_t number)
{
    // Takes 1,024 bytes, the record size of these images. The mirror is the data of record 1, with
    // records in the same order as in the $MFT. For a record that is not mirrored the slice shows
    // what lies behind the mirror.
    auto slice = [&](std::uint64_t at) {
        return Bytes(small.device->bytes.begin() + std::ptrdiff_t(at),
                     small.device->bytes.begin() + std::ptrdiff_t(at + 1024));
    };
    return {slice(small.recordOffset(number)), slice(dataOffset(volume, 1) + number * 1024)};
}

TEST(VolumeWriting, WriteRecordKeepsTheMirrorInStep)
{
    SKIP_WITHOUT_MKNTFS();
    struct Case {
        int clusterSize;
        std::uint64_t record;
        bool mirrored;
    };
    // ntfs-3g compares a whole cluster of records when a cluster holds more than four.
    const Case cases[] = {
        {4096, 0, true}, {4096, 2, true}, {4096, 3, true}, {4096, 4, false},
        {512, 3, true}, {65536, 5, true}, {65536, 63, true},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clusterSize) + " record " + std::to_string(c.record));
        SmallVolume small(c.clusterSize);
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        // Written back unchanged, so any difference on disk comes from the writing itself.
        Bytes record = volume->records().readRecordBytes(c.record);
        RecordCopies before = copiesOf(small, *volume, c.record);
        volume->records().writeRecord(c.record, record);
        RecordCopies after = copiesOf(small, *volume, c.record);
        EXPECT_NE(after.primary, before.primary); // a new update sequence number
        EXPECT_EQ(after.mirror == after.primary, c.mirrored);
        if (!c.mirrored) {
            // A record outside the mirror must not be written behind its end either.
            EXPECT_EQ(after.mirror, before.mirror);
        }
        Bytes reread = volume->records().readRecordBytes(c.record);
        std::copy_n(record.begin() + 48, 2, reread.begin() + 48); // all but the update sequence number
        EXPECT_EQ(reread, record);
        saveImage(*small.device, dir / "image");
        // Has ntfsfix judge the saved image as well, independently of the engine's own reading.
        EXPECT_TRUE(ntfsfixClean(dir / "image"));
    }
}

TEST(VolumeWriting, EveryWriteTakesANewUpdateSequenceNumber)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // The update sequence number stands at byte 48 of the record. It is read from the device, not
    // from a buffer, which may hold an older one.
    auto usnOnDisk = [&] { return ByteView(small.device->bytes).u16(small.recordOffset(20) + 48); };
    // 0 is left out when the number wraps, so 0xFFFF is followed by 1.
    auto next = [](std::uint16_t usn) { return usn == 0xFFFF ? std::uint16_t(1) : std::uint16_t(usn + 1); };
    Bytes record = newRecordBuffer(std::size_t(volume->mftRecordSize()), 20, 1, 0);
    std::uint16_t before = usnOnDisk();
    volume->records().writeRecord(20, record);
    EXPECT_EQ(usnOnDisk(), next(before));
    volume->records().writeRecord(20, volume->records().readRecordBytes(20));
    EXPECT_EQ(usnOnDisk(), next(next(before)));
    // The same buffer written again still moves on from the number on disk:
    // were it stamped with the number already there, a write torn between
    // its sectors would pass the check as a mix of both records.
    volume->records().writeRecord(20, record);
    EXPECT_EQ(usnOnDisk(), next(next(next(before))));
    Bytes last = record;
    // Writing a record moves the number on by one, so 0xFFFE in the buffer puts the last value
    // before the wrap on disk.
    setU16(last, 0xFFFE, 48);
    small.writeRecord(20, last); // 0xFFFF on disk
    ASSERT_EQ(usnOnDisk(), 0xFFFF);
    // Written behind the volume's back: a volume opened now reads it.
    volume = preparedVolume(small.device);
    volume->records().writeRecord(20, record);
    EXPECT_EQ(usnOnDisk(), 1);
    // The record must still read back whole after the wrap, with the sequence number it was made
    // with.
    EXPECT_EQ(volume->readRecord(20).sequence, 1);
}
} // namespace
