/*
 * Checks how clusters are handed out and given back on a small NTFS volume made with mkntfs. Where
 * a test needs a certain free space, it writes the cluster bitmap first and opens the volume
 * afterwards, then calls allocate or release and compares the pieces, the cursor, the free count
 * and the device's bytes. A second volume opened on the same device shows what has really reached
 * the disk. Refused calls must leave both the memory state and the device unchanged.
 */
#include <gtest/gtest.h>

#include "extension/device/ByteWriter.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
TEST(ClusterAllocation, TakesFreeRunsInTheOrderMet)
{
    SKIP_WITHOUT_MKNTFS();
    // A fresh 16 MiB volume: 4095 clusters, $MFT at 4, so the cursor starts at 515.
    struct Case {
        const char* what;
        std::vector<Range> free;
        std::uint64_t count;
        // Where the search starts when useCursor is false. The cursor cases leave it at 0, and the
        // pieces they expect show that it plays no part there.
        std::uint64_t near;
        bool useCursor;
        std::vector<Range> pieces;
        // After a search from the cursor, one past the last cluster taken: 900 + 4 = 904 in the
        // first case. It stays at 515 for searches by hint and for a request of zero clusters.
        std::uint64_t cursorAfter;
    };
    const std::vector<Range> three = {{700, 4}, {800, 2}, {900, 7}};
    // The third case shows the wrap: six clusters wanted from 515 take 3000 to 3004 first, then
    // start again at 0 and take cluster 100, which leaves the cursor at 101.
    const Case cases[] = {
        {"short runs from the cursor", three, 10, 0, true, {{700, 4}, {800, 2}, {900, 4}}, 904},
        {"wraps to the start", {{20, 10}}, 5, 0, true, {{20, 5}}, 25},
        {"before the cursor, then after it", {{100, 3}, {3000, 5}}, 6, 0, true, {{3000, 5}, {100, 1}}, 101},
        {"hint, cursor stays", three, 3, 800, false, {{800, 2}, {900, 1}}, 515},
        {"hint inside a free run", three, 3, 902, false, {{902, 3}}, 515},
        {"hint past the end scans everything", {{20, 10}}, 5, 1u << 30, false, {{20, 5}}, 515},
        {"last cluster", {{4094, 1}}, 1, 4000, false, {{4094, 1}}, 515},
        {"nothing asked", three, 0, 0, true, {}, 515},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new volume for each case, so that the cursor is back at 515 and no earlier allocation
        // has eaten into the free runs.
        SmallVolume small;
        setClusterBitmap(small, c.free);
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        ASSERT_EQ(volume->clusters().cursor(), 515u);
        std::uint64_t freeBefore = volume->clusters().freeClusterCount();
        // Only the difference counts, so writes made while the volume was being prepared do not
        // matter.
        int writesBefore = small.device->writes;
        std::vector<ClusterPiece> pieces = volume->clusters().allocate(c.count, c.near, c.useCursor);
        EXPECT_EQ(rangesOf(pieces), c.pieces);
        EXPECT_EQ(volume->clusters().cursor(), c.cursorAfter);
        EXPECT_EQ(volume->clusters().freeClusterCount(), freeBefore - c.count);
        EXPECT_EQ(small.device->writes - writesBefore, int(c.pieces.size())); // one bitmap write per piece
        // On disk at once: a fresh look sees the same.
        std::unique_ptr<NTFSVolume> reopened = preparedVolume(small.device);
        EXPECT_EQ(reopened->clusters().freeClusterCount(), volume->clusters().freeClusterCount());
        std::vector<bool> marked = bitmapOnDisk(*reopened);
        for (auto [first, count] : c.pieces)
            for (std::uint64_t cluster = first; cluster < first + count; ++cluster)
                EXPECT_TRUE(marked[cluster]) << cluster;
    }
}

TEST(ClusterAllocation, GrowingStreamsStayContiguous)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    std::vector<ClusterPiece> first = volume->clusters().allocate(8, 0, true);
    ASSERT_EQ(first.size(), 1u);
    // One past the first piece, the place where a growing stream would like to go on.
    std::uint64_t next = first[0].lcn + first[0].length;
    // Another allocation from the cursor in between does not split the stream.
    std::vector<ClusterPiece> other = volume->clusters().allocate(3, 0, true);
    // The hint points at three clusters that the cursor has just given away, so the search passes
    // over them and finds all five in one piece at next + 3.
    std::vector<ClusterPiece> second = volume->clusters().allocate(5, next, false);
    EXPECT_EQ(rangesOf(other), (std::vector<Range>{{next, 3}}));
    EXPECT_EQ(rangesOf(second), (std::vector<Range>{{next + 3, 5}}));
}

TEST(ClusterAllocation, RefusesWhatDoesNotFitAndChangesNothing)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    // Nine clusters are free, one fewer than the ten asked for. The run at 20 lies before the
    // cursor and is therefore reached last, after the wrap.
    setClusterBitmap(small, {{700, 4}, {800, 2}, {20, 3}});
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    const Bytes before = small.device->bytes;
    EXPECT_EQ(errorText([&] { volume->clusters().allocate(10, 0, true); }), "Laufwerk ist voll");
    EXPECT_EQ(volume->clusters().freeClusterCount(), 9u);
    EXPECT_EQ(volume->clusters().cursor(), 515u);
    EXPECT_TRUE(small.device->bytes == before);
    // Every cluster the refused call had taken is free again in memory.
    EXPECT_EQ(rangesOf(volume->clusters().allocate(9, 0, true)), (std::vector<Range>{{700, 4}, {800, 2}, {20, 3}}));
    EXPECT_EQ(volume->clusters().freeClusterCount(), 0u);
    // With nothing free, a search by hint has to end with the same refusal as one from the cursor.
    EXPECT_EQ(errorText([&] { volume->clusters().allocate(1, 0, false); }), "Laufwerk ist voll");
}

TEST(ClusterAllocation, ABitmapThatReachesNoClusterHasNoneToGive)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    // $Bitmap with a data size of 0: the search used to wrap to cluster 0 and
    // read the empty bitmap there.
    Bytes record = small.recordBytes(SystemRecord::bitmap);
    for (const RawAttr& raw : rawAttributes(record).attributes)
        if (raw.type == AttrType::data)
            for (std::size_t field : {AttrField::dataSize, AttrField::initializedSize})
                setU64(record, 0, std::size_t(raw.offset) + field);
    // The record must be on the device before the volume is opened, because the damage is meant to
    // be met by a volume that reads its bitmap afresh.
    small.writeRecord(SystemRecord::bitmap, record);
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    for (bool useCursor : {true, false})
        EXPECT_EQ(errorText([&] { volume->clusters().allocate(1, 700, useCursor); }), "Laufwerk ist voll");
}

TEST(ClusterAllocation, FreeingGivesBackExactlyWhatWasInUse)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    setClusterBitmap(small, {{700, 4}, {800, 2}, {900, 7}});
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // Taken after preparedVolume, so that anything the preparation wrote belongs to the state that
    // release has to restore.
    const Bytes pristine = small.device->bytes;
    std::vector<ClusterPiece> pieces = volume->clusters().allocate(13, 0, true);
    EXPECT_EQ(volume->clusters().freeClusterCount(), 0u);

    volume->clusters().release(pieces);
    EXPECT_EQ(volume->clusters().freeClusterCount(), 13u);
    EXPECT_TRUE(small.device->bytes == pristine);
    EXPECT_EQ(preparedVolume(small.device)->clusters().freeClusterCount(), 13u);

    // Freed twice, or overlapping in one call, or empty: counted once.
    volume->clusters().release(pieces);
    // All these clusters are free already, the two ranges share 701, and the last range is empty,
    // so the count has to stay at 13.
    volume->clusters().release({{700, 2}, {701, 2}, {5, 0}});
    EXPECT_EQ(volume->clusters().freeClusterCount(), 13u);
    volume->clusters().release({{699, 3}}); // 699 was in use, 700 and 701 are not
    EXPECT_EQ(volume->clusters().freeClusterCount(), 14u);
    EXPECT_EQ(preparedVolume(small.device)->clusters().freeClusterCount(), 14u);
}

TEST(ClusterAllocation, RefusesPiecesOutsideTheVolume)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    const Bytes before = small.device->bytes;
    const std::uint64_t freeBefore = volume->clusters().freeClusterCount();
    const std::string outside = "Beschädigte Struktur: Run-Liste zeigt hinter das Laufwerksende";
    // Valid clusters run from 0 to 4094. The range 4000 + 96 ends at 4096, one too far; the third
    // case puts a valid piece before a bad one, and nothing of that call may take effect. In the
    // last two, start plus length overflows 64 bits (UINT64_MAX + 2 gives 1), so a check of the
    // plain sum would let them pass.
    for (std::vector<ClusterPiece> pieces : std::vector<std::vector<ClusterPiece>>{
             {{4095, 1}}, {{4000, 96}}, {{100, 1}, {1u << 20, 4}}, {{UINT64_MAX, 2}}, {{1, UINT64_MAX}}}) {
        EXPECT_EQ(errorText([&] { volume->clusters().release(pieces); }), outside);
        EXPECT_EQ(volume->clusters().freeClusterCount(), freeBefore);
        EXPECT_TRUE(small.device->bytes == before);
    }
    volume->clusters().release({{4094, 1}}); // the last cluster is inside
}
} // namespace
