/*
 * Drives the allocator that hands out slots in the $MFT, on small in-memory volumes whose bitmap
 * or record 0 may be crafted first. The usual path is to shape the image, prepare it for writing,
 * call allocate or mark, and compare the result with a volume opened afresh from the same device,
 * so that memory and disk are both checked. Other tests refuse the request or make a write fail,
 * and then look for changed bytes or lost clusters. allocate just reserves a number; the caller
 * writes the record.
 */
#include <climits>
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/ntfs/RecordEncoding.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/RecordBuilder.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The unnamed $BITMAP of record 0, made resident with the same bits.
void makeMFTBitmapResident(SmallVolume& small)
{
    // The bits are read through an open volume, since a non-resident bitmap lies in clusters and
    // not in the record.
    std::unique_ptr<NTFSVolume> volume = small.open();
    std::optional<AttrStream> bitmap = volume->stream(volume->readRecord(0).attributes, AttrType::bitmap, "");
    Bytes bits = volume->read(*bitmap, 0);
    Bytes record = small.recordBytes(0);
    for (const RawAttr& raw : rawAttributes(record).attributes)
        if (raw.type == AttrType::bitmap)
            replaceAttribute(record, std::size_t(raw.offset), std::size_t(raw.length),
                             encodeResidentAttribute(AttrType::bitmap, "", bits, 0, false));
    small.writeRecord(0, record);
}

bool recordBit(NTFSVolume& volume, std::uint64_t number)
{
    std::optional<AttrStream> bitmap = volume.stream(volume.readRecord(0).attributes, AttrType::bitmap, "");
    Bytes bits = volume.read(*bitmap, 0);
    // Bit 30 lies in byte 3 at position 6. A number behind the end of the bitmap counts as not set
    // instead of reading past the buffer.
    return number / 8 < bits.size() && (bits[number / 8] >> (number % 8)) & 1;
}

// Runs once with the bitmap in its own clusters and once inside record 0, because a changed bit is
// written to a different place in each.
TEST(RecordAllocation, MarksRecordsInsideTheBitmapOnly)
{
    SKIP_WITHOUT_MKNTFS();
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "resident" : "non-resident");
        SmallVolume small;
        if (resident)
            makeMFTBitmapResident(small);
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        EXPECT_FALSE(recordBit(*volume, 30));
        volume->recordAllocator().mark(30, true);
        EXPECT_TRUE(recordBit(*small.open(), 30));
        volume->recordAllocator().mark(30, false);
        volume->recordAllocator().mark(5, true);
        EXPECT_FALSE(recordBit(*small.open(), 30));
        EXPECT_TRUE(recordBit(*small.open(), 5));

        const Bytes before = small.device->bytes;
        // 64 is the first number behind an 8-byte bitmap; 2^40 lies far outside, and 2^64-1 would
        // wrap to 0 in a bounds check that adds one.
        for (std::uint64_t number : {std::uint64_t(64), std::uint64_t(1) << 40, UINT64_MAX})
            EXPECT_EQ(errorText([&] { volume->recordAllocator().mark(number, true); }),
                      "Beschädigte Struktur: MFT-Eintrag " + std::to_string(number) + " liegt hinter der Belegungskarte");
        EXPECT_TRUE(small.device->bytes == before);
    }
}

TEST(RecordAllocation, ReadsNoMoreBitmapThanTheVolumeHasRecords)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    // The answer is first taken from a copy of the image, so that small itself is still untouched
    // when its bitmap is inflated.
    const std::uint64_t expected =
        preparedVolume(std::make_shared<MemoryDevice>(small.device->bytes))->recordAllocator().allocate().number;
    // A sparse tail of 2^32 clusters behind the bitmap's cluster, with sizes to match:
    // the whole stream was once read into memory, 16 TiB of it.
    Bytes record = small.recordBytes(0);
    for (const RawAttr& raw : rawAttributes(record).attributes)
        if (raw.type == AttrType::bitmap) {
            Attribute bitmap = parseAttribute(std::span<const std::uint8_t>(record).subspan(
                std::size_t(raw.offset), std::size_t(raw.length)));
            RunList runs = bitmap.runs;
            const std::uint64_t end = runs.back().vcn + runs.back().length;
            // The tail is a run without an LCN, so it takes no clusters and the volume keeps its
            // size.
            runs.push_back({end, std::nullopt, std::uint64_t(1) << 32});
            // With end 1 this is (1 + 2^32) * 4096 = 17592186048512 bytes.
            const std::uint64_t size = (end + (std::uint64_t(1) << 32)) * 4096;
            replaceAttribute(record, std::size_t(raw.offset), std::size_t(raw.length),
                             encodeNonResidentAttribute(4096, AttrType::bitmap, "", runs, size, size, size, 0));
        }
    small.writeRecord(0, record);
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    EXPECT_EQ(volume->recordAllocator().allocate().number, expected);
    EXPECT_TRUE(recordBit(*small.open(), expected));
}

// Returns a reference into record, so the record must outlive its use; within one expression a
// temporary will do. A missing attribute ends the test by an exception.
const Attribute& unnamed(const MFTRecord& record, std::uint32_t type)
{
    for (const Attribute& attribute : record.attributes)
        if (attribute.type == type && attribute.name.empty())
            return attribute;
    throw std::runtime_error("attribute missing");
}

// Checks one growth for each case. The existing $MFT holds at most 64 records and record 64 is the
// first to be handed out, so allocate has to extend it. 64 records of 1024 bytes are 65536 bytes:
// 16 clusters of 4096, 128 of 512, or one of 65536.
TEST(RecordAllocation, GrowsTheMFTWhenRecordsRunOut)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    struct Case {
        int clusterSize;
        bool residentBitmap;
        std::uint64_t clustersAdded; // room for 64 more records, at least one cluster
    };
    const Case cases[] = {{4096, false, 16}, {512, false, 128}, {65536, false, 1}, {4096, true, 16}};
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clusterSize) + (c.residentBitmap ? " resident" : ""));
        SmallVolume small(c.clusterSize);
        if (c.residentBitmap)
            makeMFTBitmapResident(small);
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        const std::uint64_t oldCount = volume->mftRecordCount();
        const std::uint64_t oldAllocated = unnamed(volume->readRecord(0), AttrType::data).allocatedSize;
        const std::uint64_t freeBefore = volume->clusters().freeClusterCount();
        ASSERT_LE(oldCount, 64u);

        RecordAllocator::Slot slot = volume->recordAllocator().allocate();
        EXPECT_EQ(slot.number, 64u);
        EXPECT_EQ(slot.sequence, 1u);
        EXPECT_EQ(volume->clusters().freeClusterCount(), freeBefore - c.clustersAdded);
        MFTRecord record0 = volume->readRecord(0);
        const Attribute& data = unnamed(record0, AttrType::data);
        EXPECT_EQ(data.allocatedSize, oldAllocated + c.clustersAdded * std::uint64_t(c.clusterSize));
        // The size counts whole records: clusters of 512 can leave half a record at the end, which
        // is rounded away.
        EXPECT_EQ(data.dataSize, data.allocatedSize / 1024 * 1024);
        EXPECT_EQ(data.initializedSize, data.dataSize);
        EXPECT_EQ(volume->mftRecordCount(), data.dataSize / 1024);
        EXPECT_EQ(unnamed(record0, AttrType::bitmap).dataSize, 16u);
        EXPECT_TRUE(recordBit(*volume, 64));
        EXPECT_FALSE(recordBit(*volume, 65));
        // Growth formats each new slot, from the old end and not just from 64. Slot 64 is still
        // not in use here: allocate sets its bit, and the record is the caller's to write.
        for (std::uint64_t number = oldCount; number < volume->mftRecordCount(); ++number) {
            MFTRecord slotRecord = volume->readRecord(number);
            EXPECT_FALSE(slotRecord.inUse()) << number;
            EXPECT_EQ(slotRecord.sequence, 1u) << number;
        }
        // The disk says what memory says.
        std::unique_ptr<NTFSVolume> reopened = small.open();
        EXPECT_EQ(reopened->mftRuns(), volume->mftRuns());
        EXPECT_EQ(reopened->mftSize(), volume->mftSize());
        EXPECT_TRUE(noClusterFreeAndUsed(*reopened));
        if (!c.residentBitmap) { // ntfs-3g wants the $MFT bitmap non-resident
            saveImage(*small.device, dir / "image");
            EXPECT_TRUE(ntfsfixClean(dir / "image"));
        }
    }
}

TEST(RecordAllocation, HandsOutRecordsFromSixtyFourUpwards)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // Clears the bits of 16 to 63, so these numbers look free, yet the search must pass over them
    // and start at 64.
    for (std::uint64_t number = 16; number < 64; ++number)
        volume->recordAllocator().mark(number, false);
    EXPECT_EQ(volume->recordAllocator().allocate().number, 64u);
    for (std::uint64_t number = 65; number <= 70; ++number)
        volume->recordAllocator().mark(number, true);
    EXPECT_EQ(volume->recordAllocator().allocate().number, 71u);

    // The sequence number carries on from the slot's last use.
    Bytes used = newRecordBuffer(std::size_t(volume->mftRecordSize()), 72, 7, 0);
    // Slots 72 to 75 get four different pasts: sequence 7 is kept, a 0 becomes 1, a slot of zero
    // bytes starts at 1, and 75 stays as growth formatted it.
    volume->records().writeRecord(72, used);
    volume->records().writeRecord(73, newRecordBuffer(std::size_t(volume->mftRecordSize()), 73, 0, 0));
    // Writes raw bytes at the slot's offset in the $MFT, 74 * 1024 = 75776, since this slot must
    // not look like a record at all.
    volume->records().writeRuns(volume->mftRuns(), 74 * 1024, Bytes(1024, 0));
    const std::pair<std::uint64_t, std::uint16_t> expected[] = {{72, 7}, {73, 1}, {74, 1}, {75, 1}};
    for (auto [number, sequence] : expected) {
        RecordAllocator::Slot slot = volume->recordAllocator().allocate();
        EXPECT_EQ(slot.number, number);
        EXPECT_EQ(slot.sequence, sequence);
    }
}

TEST(RecordAllocation, NewRecordsAreUsableBeyondSeveralGrowths)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    const std::uint64_t firstAllocated = unnamed(volume->readRecord(0), AttrType::data).allocatedSize;
    int growths = 0;
    std::vector<std::uint64_t> numbers;
    while (growths < 2) {
        std::uint64_t count = volume->mftRecordCount();
        RecordAllocator::Slot slot = volume->recordAllocator().allocate();
        growths += volume->mftRecordCount() > count;
        // Checked before the push, so the numbers must run on from 64 without a gap or a repeat,
        // across growths too.
        EXPECT_EQ(slot.number, 64 + numbers.size());
        numbers.push_back(slot.number);
        volume->records().writeRecord(slot.number, newRecordBuffer(std::size_t(volume->mftRecordSize()), slot.number,
                                                                   slot.sequence, recordInUse));
    }
    // Two steps of 64 records come on top of what the first allocation could hold.
    EXPECT_EQ(volume->mftRecordCount(), firstAllocated / 1024 + 128);
    for (std::uint64_t number : numbers)
        EXPECT_TRUE(small.open()->readRecord(number).inUse()) << number;

    // Given back, the records leave a volume that ntfs-3g fills further.
    for (std::uint64_t number : numbers) {
        // The record goes out of use before its bit is cleared, so at no point does a free number
        // name a record in use.
        volume->records().writeRecord(number, newRecordBuffer(std::size_t(volume->mftRecordSize()), number, 2, 0));
        volume->recordAllocator().mark(number, false);
    }
    ScopedTempDir dir;
    saveImage(*small.device, dir / "image");
    EXPECT_TRUE(ntfsfixClean(dir / "image"));
    {
        ScopedMount mount(dir / "image");
        for (int i = 0; i < 200; ++i)
            std::ofstream(mount / ("file" + std::to_string(i))) << i;
        ASSERT_TRUE(mount.unmount());
    }
    EXPECT_TRUE(ntfsfixClean(dir / "image"));
    NTFSVolume after(std::make_shared<MemoryDevice>(loadImage(dir / "image")));
    EXPECT_TRUE(after.find(5, "file199"));
    // Records 0 to 63 and 200 files need at least 264.
    EXPECT_GE(after.mftRecordCount(), 264u);
    EXPECT_TRUE(noClusterFreeAndUsed(after));
}

TEST(RecordAllocation, RefusesRecordZeroItCannotHandle)
{
    SKIP_WITHOUT_MKNTFS();
    // Each change edits record 0 without fixups, as recordBytes returns it; writeRecord adds them
    // again, so the allocator meets a readable record with just the crafted defect.
    struct Case {
        const char* what;
        void (*change)(Bytes& record0);
        std::string error;
    };
    const Case cases[] = {
        {"attribute list",
         [](Bytes& r) { insertAttribute(resident(AttrType::attributeList, "", attributeListValue({{0x80, 0, 0}})), r); },
         "Noch nicht unterstützt: stark zerstückelte MFT"},
        {"no bitmap",
         [](Bytes& r) {
             for (const RawAttr& raw : rawAttributes(r).attributes)
                 if (raw.type == AttrType::bitmap)
                     replaceBytes(r, std::size_t(raw.offset), std::size_t(raw.length), {});
         },
         "Beschädigte Struktur: $MFT ohne Belegungskarte"},
        // Growth once built a fresh slot for every record the claimed size held.
        {"allocation past its runs",
         [](Bytes& r) {
             for (const RawAttr& raw : rawAttributes(r).attributes)
                 if (raw.type == AttrType::data)
                     setU64(r, std::uint64_t(1) << 50, std::size_t(raw.offset) + AttrField::allocatedSize);
         },
         "Beschädigte Struktur: $MFT-Zuordnung 1125899906842624 passt nicht zu seinen Runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallVolume small;
        Bytes record0 = small.recordBytes(0);
        c.change(record0);
        small.writeRecord(0, record0);
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        // Taken after preparedVolume, so the comparison covers the writes of allocate alone; a
        // refusal must leave no trace.
        const Bytes before = small.device->bytes;
        EXPECT_EQ(errorText([&] { volume->recordAllocator().allocate(); }), c.error);
        EXPECT_TRUE(small.device->bytes == before);
    }
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = small.open();
    EXPECT_EQ(errorText([&] { volume->recordAllocator().allocate(); }), "Laufwerk ist nur zum Lesen geöffnet");
    EXPECT_EQ(errorText([&] { volume->recordAllocator().mark(30, true); }), "Laufwerk ist nur zum Lesen geöffnet");
}

TEST(RecordAllocation, FullRecordZeroGivesTheNewClustersBack)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    // Single free clusters: the grown $MFT needs a run for each, and its run list no longer fits.
    std::vector<Range> holes;
    // Twenty free clusters at 1000, 1002 and so on up to 1038, none next to another.
    for (std::uint64_t c = 1000; c < 1040; c += 2)
        holes.emplace_back(c, 1);
    setClusterBitmap(small, holes);
    Bytes record0 = small.recordBytes(0);
    // The padding fills record 0 up to 8 bytes below its 1024. Apart from its value it takes 32
    // bytes: a header of 24 and the 6-byte name "pad", rounded up to a multiple of 8. With 416
    // bytes in use, the value gets 568 bytes and the attribute 600, which gives 1016.
    std::size_t inUse = ByteView(record0).u32(RecordField::bytesInUse);
    insertAttribute(resident(AttrType::data, "pad", Bytes(1016 - inUse - 32, 0)), record0);
    ASSERT_EQ(ByteView(record0).u32(RecordField::bytesInUse), 1016u);
    small.writeRecord(0, record0);

    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    const Bytes before = small.device->bytes;
    const std::uint64_t freeBefore = volume->clusters().freeClusterCount();
    EXPECT_EQ(errorText([&] { volume->recordAllocator().allocate(); }),
              "Noch nicht unterstützt: MFT-Eintrag voll (Datei zu stark zerstückelt oder Ordnereintrag zu groß)");
    // The run list turns out too long once the clusters for it are chosen, so the failure has to
    // give them back in memory as well as on the device.
    EXPECT_EQ(volume->clusters().freeClusterCount(), freeBefore);
    EXPECT_TRUE(small.device->bytes == before);
    EXPECT_EQ(volume->mftSize(), small.open()->mftSize());
    EXPECT_EQ(rangesOf(volume->clusters().allocate(20, 0, true)), holes);
}

// Allocates a record (growing the $MFT) and clusters, writes a file record
// that uses them, then removes it again in the order remove uses.
void allocateUseAndRelease(NTFSVolume& volume)
{
    RecordAllocator::Slot slot = volume.recordAllocator().allocate();
    std::vector<ClusterPiece> pieces = volume.clusters().allocate(12, 0, true);
    RunList runs;
    std::uint64_t vcn = 0;
    for (const ClusterPiece& piece : pieces) {
        // Each run starts where the one before ended: pieces of 3 clusters get the VCNs 0, 3, 6
        // and 9.
        runs.push_back({vcn, piece.lcn, piece.length});
        vcn += piece.length;
    }
    Bytes record = newRecordBuffer(std::size_t(volume.mftRecordSize()), slot.number, slot.sequence, recordInUse);
    std::uint64_t bytes = vcn * std::uint64_t(volume.clusterSize());
    insertAttribute(encodeNonResidentAttribute(std::uint64_t(volume.clusterSize()), AttrType::data, "", runs, bytes,
                                               bytes, bytes, 0), record);
    volume.records().writeRecord(slot.number, record);

    // The slot is rewritten out of use first, then the clusters are released and the bit is
    // cleared. If a write fails in between, clusters may stay taken without an owner, but no
    // record in use points to free ones. The sequence goes up by one, so old references to the
    // slot no longer match.
    volume.records().writeRecord(slot.number, newRecordBuffer(std::size_t(volume.mftRecordSize()), slot.number,
                                                              std::uint16_t(slot.sequence + 1), 0));
    volume.clusters().release(pieces);
    volume.recordAllocator().mark(slot.number, false);
}

// Repeats the same work and lets write 1, 2, 3 and so on fail, until a round gets through without
// reaching its failing write. After each round the disk, the volume that saw the failure and a
// fresh volume on the same disk must all keep used clusters apart from free ones.
TEST(RecordAllocation, AFailedWriteNeverLeavesClustersShared)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume pristine;
    // Free space in short runs, so that allocations take several pieces.
    std::vector<Range> free;
    // 175 runs of 3 clusters with gaps of 5, so an allocation of more than 3 clusters has to be
    // split.
    for (std::uint64_t c = 2600; c < 4000; c += 8)
        free.emplace_back(c, 3);
    setClusterBitmap(pristine, free);

    int failures = 0;
    auto disk = std::make_shared<MemoryDevice>(pristine.device->bytes);
    for (int k = 1;; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        disk->bytes = pristine.device->bytes; // reuses the buffer: keeps the loop fast
        auto failing = std::make_shared<FailDevice>(disk, INT_MAX);
        NTFSVolume volume(failing);
        volume.prepareForWriting();
        // Counting starts after prepareForWriting, whose own writes must succeed; k = 1 hits the
        // first write of the tested work.
        failing->failAtWrite = failing->writes + k;
        bool failed = false;
        try {
            allocateUseAndRelease(volume);
        } catch (const NTFSError& error) {
            ASSERT_EQ(error.kind(), NTFSError::Kind::io) << error.description();
            failed = true;
        }
        failing->failAtWrite = INT_MAX;

        NTFSVolume reopened(disk);
        // An error during growth must leave memory with the $MFT that the disk describes, not with
        // the one it was about to have.
        EXPECT_EQ(reopened.mftRuns(), volume.mftRuns());
        EXPECT_EQ(reopened.mftSize(), volume.mftSize());
        EXPECT_TRUE(noClusterFreeAndUsed(reopened));
        // Recorded now, because the work done through again changes the disk that reopened reads.
        std::vector<bool> used = clustersUsedByRecords(reopened);
        // What the failure left stays usable.
        NTFSVolume again(disk);
        again.prepareForWriting();
        EXPECT_NO_THROW(allocateUseAndRelease(again));
        EXPECT_TRUE(noClusterFreeAndUsed(again));
        // Memory never hands out a cluster that a record used at the
        // failure, and its free count is what it can hand out.
        for (const ClusterPiece& piece : volume.clusters().allocate(volume.clusters().freeClusterCount(), 0, true))
            for (std::uint64_t c = piece.lcn; c < piece.lcn + piece.length; ++c)
                EXPECT_FALSE(used[c]) << c;

        if (!failed)
            break;
        ++failures;
    }
    // Shows that many different writes were hit; work that wrote nothing would pass the checks
    // above.
    EXPECT_GT(failures, 15);
}
} // namespace

// Every growth finds the clusters right after the $MFT taken: the step grows
// with the $MFT, so its run list stays short and record 0 keeps room.
TEST(RecordAllocation, GrowthStepsGrowWhenTheClustersAfterTheMFTAreTaken)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    SmallVolume small;
    std::vector<std::uint64_t> numbers;
    {
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        std::vector<ClusterPiece> taken;
        int growths = 0;
        // 8000 records in steps of 64 would be 125 growths, and with the next cluster taken each
        // time about as many runs. The limit of 40 below holds if the steps get larger.
        while (numbers.size() < 8000) {
            const std::uint64_t count = volume->mftRecordCount();
            numbers.push_back(volume->recordAllocator().allocate().number);
            if (volume->mftRecordCount() == count)
                continue;
            ++growths;
            // Run is spelled in full because inside a test body the plain name finds a member of
            // testing::Test.
            const brelvaro::ntfs::Run last = volume->mftRuns().back();
            std::vector<ClusterPiece> piece = volume->clusters().allocate(1, *last.lcn + last.length, false);
            // The test rests on holding the very cluster behind the $MFT, as otherwise the next
            // growth could extend the last run.
            ASSERT_EQ(piece.front().lcn, *last.lcn + last.length);
            taken.insert(taken.end(), piece.begin(), piece.end());
        }
        EXPECT_GT(growths, 8);
        EXPECT_LE(volume->mftRuns().size(), 40u);
        // The slots were reserved but not written in use, so clearing the bits is enough; the
        // blocking clusters belong to no record and go back too.
        for (std::uint64_t number : numbers)
            volume->recordAllocator().mark(number, false);
        volume->clusters().release(taken);
    }
    std::unique_ptr<NTFSVolume> reopened = small.open();
    EXPECT_GE(reopened->mftRecordCount(), 64 + numbers.size());
    EXPECT_TRUE(noClusterFreeAndUsed(*reopened));
    ScopedTempDir dir;
    saveImage(*small.device, dir / "image");
    EXPECT_TRUE(peersAndCheckerClean(dir / "image"));
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted((dir / "image").string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;
}

// A volume with less free space than a growth step still gives its last
// clusters to the $MFT, down to the record needed.
TEST(RecordAllocation, ANearlyFullVolumeStillGetsItsLastRecords)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    SmallVolume small;
    {
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        // At this size the growth step is meant to be larger than the five clusters left free
        // next.
        while (volume->mftRecordCount() < 1000)
            volume->recordAllocator().allocate();
        volume->clusters().allocate(volume->clusters().freeClusterCount() - 5, 0, true);
        const std::uint64_t count = volume->mftRecordCount();
        int growths = 0;
        std::optional<NTFSError> error;
        while (!error) {
            const std::uint64_t before = volume->mftRecordCount();
            try {
                volume->recordAllocator().allocate();
            } catch (const NTFSError& thrown) {
                error = thrown;
            }
            growths += volume->mftRecordCount() > before;
        }
        EXPECT_EQ(error->kind(), NTFSError::Kind::noSpace);
        // The five clusters go in at least two growths, so the step must shrink to what is left
        // instead of failing.
        EXPECT_GE(growths, 2);
        EXPECT_EQ(volume->clusters().freeClusterCount(), 0u);
        // All five clusters turn into records: 5 * 4096 / 1024 = 20 more.
        EXPECT_EQ(volume->mftRecordCount(), count + 5 * 4096 / 1024);
    }
    std::unique_ptr<NTFSVolume> reopened = small.open();
    EXPECT_TRUE(noClusterFreeAndUsed(*reopened));
    ScopedTempDir dir;
    saveImage(*small.device, dir / "image");
    EXPECT_TRUE(ntfsfixClean(dir / "image"));
}
