/*
 * Exercises a cache of device bytes kept by position, first on its own with made-up pieces and
 * then behind a volume. A write is bracketed by two calls: take removes the pieces it overlaps,
 * and putBack returns them patched once the bytes are on the device, so a write that fails in
 * between leaves no stale piece. The volume tests count the device's reads to tell cached answers
 * from fresh ones, and compare the results with the bytes the device holds.
 */
#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/ntfs/MetadataCache.h"
#include "extension/ntfs/RecordEncoding.h"
#include "tests/ntfs/SmallVolume.h"
#include "tests/ntfs/WritableVolume.h"
#include "tests/support/MemoryDevice.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
Bytes filled(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

// An empty result stands for a miss, so count must be at least 1. A hit is also a use, which moves
// the piece back in the order of dropping.
Bytes cachedAt(MetadataCache& cache, std::uint64_t position, std::size_t count)
{
    Bytes out(count);
    return cache.read(position, out) ? out : Bytes{};
}

TEST(MetadataCache, AnswersOnlyReadsAtAStoredPositionThatItCovers)
{
    MetadataCache cache;
    // The piece covers 4096 to 5119. A shorter read from its start hits, one byte more misses, and
    // 4608 misses although its bytes are held, because no piece starts there.
    cache.store(4096, filled(1024, 7));
    struct Case {
        std::uint64_t position;
        std::size_t count;
        bool hit;
    } const cases[] = {{4096, 1024, true}, {4096, 512, true}, {4096, 1025, false}, {4608, 512, false}, {0, 1024, false}};
    for (const Case& c : cases)
        EXPECT_EQ(!cachedAt(cache, c.position, c.count).empty(), c.hit) << c.position << " " << c.count;
}

TEST(MetadataCache, WritesPatchEveryPieceTheyOverlapAndAFailedWriteDropsThem)
{
    MetadataCache cache;
    cache.store(0, filled(1024, 1));
    cache.store(1024, filled(1024, 2));
    cache.store(4096, filled(1024, 3));
    // A write across the end of the first piece and the start of the second.
    Bytes written = filled(200, 9);
    // The write covers bytes 1000 to 1199, so it touches the last 24 bytes of the first piece and
    // the first 176 of the second. Both pieces leave the cache whole, and reads miss until they
    // are put back.
    std::vector<MetadataCache::Piece> taken = cache.take(1000, written.size());
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_TRUE(cachedAt(cache, 0, 1024).empty());
    cache.putBack(std::move(taken), 1000, written);
    Bytes first = cachedAt(cache, 0, 1024), second = cachedAt(cache, 1024, 1024);
    ASSERT_EQ(first.size(), 1024u);
    ASSERT_EQ(second.size(), 1024u);
    EXPECT_EQ(first[999], 1);
    EXPECT_EQ(first[1000], 9);
    EXPECT_EQ(second[175], 9);
    EXPECT_EQ(second[176], 2);
    EXPECT_EQ(cachedAt(cache, 4096, 1024), filled(1024, 3));

    // The device write failed: what was taken is not put back.
    EXPECT_EQ(cache.take(4100, 1).size(), 1u);
    EXPECT_TRUE(cachedAt(cache, 4096, 1024).empty());
    // Taking a single byte removed its whole 1024-byte piece, which no longer counts; the two
    // patched pieces remain.
    EXPECT_EQ(cache.storedBytes(), 2048u);
}

TEST(MetadataCache, KeepsToItsBudgetDroppingTheLeastRecentlyUsed)
{
    // The budget holds exactly three of these pieces, so the fourth store must push one out.
    MetadataCache cache(3 * 1024);
    cache.store(0, filled(1024, 1));
    cache.store(1024, filled(1024, 2));
    cache.store(2048, filled(1024, 3));
    // Reading the oldest piece makes it the latest used, which leaves the one at 1024 as the next
    // to go.
    cachedAt(cache, 0, 1024);
    cache.store(8192, filled(1024, 4));
    EXPECT_EQ(cache.storedBytes(), 3u * 1024);
    EXPECT_FALSE(cachedAt(cache, 0, 1024).empty());
    EXPECT_TRUE(cachedAt(cache, 1024, 1024).empty());
    EXPECT_FALSE(cachedAt(cache, 8192, 1024).empty());
    // A store over a stored range replaces what it overlaps.
    cache.store(8192 - 512, filled(1024, 5));
    // The new piece spans 7680 to 8703. The old one at 8192 is dropped whole, and the new one does
    // not answer there because it starts earlier.
    EXPECT_TRUE(cachedAt(cache, 8192, 1024).empty());
    EXPECT_EQ(cachedAt(cache, 8192 - 512, 1024), filled(1024, 5));
    // A piece one byte over the limit is not kept at all, so even its first byte misses.
    cache.store(1 << 20, filled(MetadataCache::maxPieceBytes + 1, 6));
    EXPECT_TRUE(cachedAt(cache, 1 << 20, 1).empty());
}

TEST(MetadataCache, TheVolumeReadsARecordOnceAndSeesItsOwnWrites)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    Bytes record = newRecordBuffer(std::size_t(volume->mftRecordSize()), 20, 1, 0);
    volume->records().writeRecord(20, record);
    Bytes first = volume->records().readRecordBytes(20);
    // Counted after the first read, so whatever that one fetched is left out and the second must
    // add nothing.
    const int reads = small.device->reads;
    EXPECT_EQ(volume->records().readRecordBytes(20), first);
    EXPECT_EQ(small.device->reads, reads);

    // Written through the volume, in part and whole: reads give the device's bytes.
    Bytes changed = first;
    setU32(changed, 0x12345678, 0x100);
    volume->records().writeRecord(20, changed);
    EXPECT_EQ(volume->records().readRecordBytes(20), small.recordBytes(20));
    EXPECT_EQ(ByteView(volume->records().readRecordBytes(20)).u32(0x100), 0x12345678u);
    // recordOffset gives a position on the device, while writeRuns wants one within the runs, so
    // the start of the first run is subtracted. That holds as long as record 20 lies in the first
    // run and clusters are 4096 bytes. Adding 0x200 then patches 16 bytes in the record's second
    // sector.
    const std::uint64_t at = small.recordOffset(20) - *volume->mftRuns().front().lcn * 4096;
    volume->records().writeRuns(volume->mftRuns(), at + 0x200, filled(16, 0xAB));
    EXPECT_EQ(volume->records().readRecordBytes(20), small.recordBytes(20));
}

TEST(MetadataCache, RecordsReadInOrderComeInOneReadAndStayTheDevicesBytes)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    {
        std::unique_ptr<NTFSVolume> creating = preparedVolume(small.device);
        for (int i = 0; i < 100; ++i)
            creating->create(NTFSVolume::rootRecord, "f" + std::to_string(i), false);
    }
    // A fresh volume has read none of the new records; the second miss in a row reads ahead.
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // The test reads up to record 126, so the table must reach beyond it.
    ASSERT_GT(volume->mftRecordCount(), 130u);
    volume->records().readRecordBytes(100);
    volume->records().readRecordBytes(101);
    // The loop also calls small.recordBytes, so the check relies on that helper leaving this
    // counter alone.
    const int reads = small.device->reads;
    for (std::uint64_t number = 102; number <= 120; ++number)
        EXPECT_EQ(volume->records().readRecordBytes(number), small.recordBytes(number)) << number;
    EXPECT_EQ(small.device->reads, reads);

    // A write to a record read ahead: the cache holds what the device does.
    Bytes changed = volume->records().readRecordBytes(125);
    setU32(changed, 0x12345678, 0x100);
    volume->records().writeRecord(125, changed);
    EXPECT_EQ(volume->records().readRecordBytes(125), small.recordBytes(125));
    EXPECT_EQ(ByteView(volume->records().readRecordBytes(125)).u32(0x100), 0x12345678u);
    EXPECT_EQ(volume->records().readRecordBytes(126), small.recordBytes(126));
    // Records 125 and 126 came with the read at 101, and the write to 125 must not cause a read
    // either.
    EXPECT_EQ(small.device->reads, reads);
}
} // namespace
