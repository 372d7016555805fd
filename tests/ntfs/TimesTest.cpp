// Time stamps in the engine: NTFS times convert to dates and back to the
// tick; bookkeeping that changes no data (giving back clusters, moving a
// small content out for a longer name) keeps the times a program set; and a
// directory's times follow the entries made, removed and renamed in it.
#include <functional>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NameAttributes.h"
#include "tests/ntfs/SmallVolume.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// NTFS counts ticks of 100 ns from the start of 1601, a date counts them from 1970. The two differ
// by 11,644,473,600 seconds, times 10,000,000 ticks.
constexpr std::uint64_t ntfs1970 = 116444736000000000ULL;

// Converts a time to a date and back, and compares with the number expected. The way there
// subtracts ntfs1970 and gives a signed count, so times before 1970 become negative dates.
TEST(NTFSTime, EveryTickRoundTripsAndTheEndsClamp)
{
    struct Case {
        std::uint64_t time;
        std::uint64_t back;
    };
    // INT64_MAX is the largest tick count a date holds, and ntfs1970 moves it to the NTFS epoch.
    // The sum is above INT64_MAX, so it is kept unsigned.
    const std::uint64_t lastDate = std::uint64_t(INT64_MAX) + ntfs1970; // Date::max()
    const Case cases[] = {
        { 0, 0 },                                                         // 1601-01-01
        { 1, 1 },
        { ntfs1970 - 1, ntfs1970 - 1 },                                   // 1969-12-31T23:59:59.9999999
        { ntfs1970, ntfs1970 },
        { ntfs1970 + 1, ntfs1970 + 1 },
        { (1714979289ULL + 11644473600ULL) * 10000000 + 1234567, (1714979289ULL + 11644473600ULL) * 10000000 + 1234567 },
        { 133000000000000001ULL, 133000000000000001ULL },
        { std::uint64_t(INT64_MAX), std::uint64_t(INT64_MAX) },           // the last time Windows shows
        { lastDate - 1, lastDate - 1 },
        { lastDate, UINT64_MAX },                                        // past what a date holds: the end
        { UINT64_MAX - 1, UINT64_MAX },
        { UINT64_MAX, UINT64_MAX },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ntfsTimeFromDate(dateFromNTFSTime(c.time)), c.back) << c.time;
    EXPECT_EQ(dateFromNTFSTime(ntfs1970 - 1).time_since_epoch(), Ticks(-1));
    // Time 0 lies a whole ntfs1970 below the date epoch, which a signed 64-bit count holds with
    // room to spare.
    EXPECT_EQ(dateFromNTFSTime(0).time_since_epoch(), -Ticks(ntfs1970));
    // Dates before 1601 have no unsigned NTFS time and give 0 instead of wrapping round to a huge
    // number. One tick below the epoch is enough to reach this.
    EXPECT_EQ(ntfsTimeFromDate(Date::min()), 0u);
    EXPECT_EQ(ntfsTimeFromDate(dateFromNTFSTime(0) - Ticks(1)), 0u);
    // The last date stands for "no end": it becomes UINT64_MAX, not its own tick count. That is
    // why lastDate above does not come back as itself.
    EXPECT_EQ(ntfsTimeFromDate(Date::max()), UINT64_MAX);
}

// Stands still until a test moves date. The volume reads it through the base class, so a later
// change to date is what its next stamp shows. The tests declare the clock before the volume so
// that it outlives it.
class SetClock : public Clock {
public:
    Date now() const override { return date; }
    Date date = dateFromNTFSTime(133000000000000000ULL);
};

// Raw NTFS ticks rather than dates, so that a stamp one tick off fails a comparison.
struct Stamps {
    std::uint64_t modified = 0, changed = 0;
    bool operator==(const Stamps&) const = default;
};
// Lets a failed expectation print both times instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Stamps& s) { return out << s.modified << "/" << s.changed; }

Stamps stampsOf(NTFSVolume& volume, std::uint64_t record)
{
    // Reads the file's own times through info(). Going through dates loses nothing here, since the
    // times used lie far from the ends where the conversion clamps.
    NTFSVolume::FileInfo info = volume.info(record);
    return { ntfsTimeFromDate(info.modified), ntfsTimeFromDate(info.changed) };
}

// The times the directory entry for name repeats.
Stamps entryStamps(NTFSVolume& volume, std::uint64_t directory, const std::string& name)
{
    // The name must exist, as the result of find() is used unchecked. The key is the file name
    // value held in the directory's index, so these are the copies of the times kept there and not
    // those in the file's record.
    Bytes key = volume.find(directory, name)->key;
    return { ByteView(key).u64(FileNameValue::modifiedAt), ByteView(key).u64(FileNameValue::changedAt) };
}

// Grows a file so that it holds more clusters than its data needs, sets a time, then has the
// surplus given back.
TEST(Times, GivingBackClustersAtTheLastCloseKeepsTheTimes)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    SetClock clock;
    NTFSVolume volume(small.device, clock);
    volume.prepareForWriting();
    std::uint64_t file = volume.create(5, "grown", false).record;
    Bytes piece(1 << 20, 0x3C);
    for (std::uint64_t at = 0; at < 5 * piece.size(); at += piece.size())
        volume.write(file, at, piece);
    // Without surplus clusters trimAllocation() would have nothing to give back and the checks
    // below would prove nothing.
    ASSERT_GT(volume.info(file).allocated, 5u << 20);
    // Less than a second before the clock's start, with odd ticks at the end, so neither the
    // clock's time nor a rounded one can pass for it.
    const std::uint64_t set = 132999999991234567ULL;
    // One time is passed, and both the modified and the changed time are expected to carry it
    // afterwards.
    volume.setTimes(file, std::nullopt, dateFromNTFSTime(set), std::nullopt);
    // Moves the clock on, so that a stamp taken while trimming would differ from the time set.
    clock.date += std::chrono::seconds(10);
    volume.trimAllocation(file);
    EXPECT_EQ(volume.info(file).allocated, 5u << 20);
    EXPECT_EQ(stampsOf(volume, file), (Stamps{ set, set }));
    EXPECT_EQ(entryStamps(volume, 5, "grown"), (Stamps{ set, set }));
    // The entry must take over the smaller allocation although its times stay as they were.
    Bytes key = volume.find(5, "grown")->key;
    EXPECT_EQ(ByteView(key).u64(FileNameValue::allocatedSizeAt), 5u << 20);
    EXPECT_TRUE(noClusterFreeAndUsed(volume));
}

// The first rename shortens the name in place, the second moves the file to another directory
// under a name too long to share the record with the content.
TEST(Times, RenameThatMovesTheContentOutKeepsTheTimes)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    SetClock clock;
    NTFSVolume volume(small.device, clock);
    volume.prepareForWriting();
    std::uint64_t folder = volume.create(5, "folder", true).record;
    std::uint64_t file = volume.create(5, ".small.XXXXXX", false).record;
    // 600 bytes fit in a 1,024-byte record beside a short name. The 200 letters of the later name
    // take 400 bytes in UTF-16, and with the headers both no longer fit.
    Bytes content(600, 0x61);
    volume.write(file, 0, content);
    const std::uint64_t set = 132999999990000100ULL;
    volume.setTimes(file, std::nullopt, dateFromNTFSTime(set), std::nullopt);
    clock.date += std::chrono::seconds(10);
    volume.rename(5, ".small.XXXXXX", 5, "small");
    clock.date += std::chrono::seconds(10);
    volume.rename(5, "small", folder, std::string(200, 'n'));
    AttrStream stream = volume.dataStream(file);
    // Proves that the content did leave the record; otherwise the times would not have been put to
    // the test.
    EXPECT_FALSE(stream.residentValue);
    EXPECT_EQ(volume.read(stream, 0), content);
    EXPECT_EQ(stampsOf(volume, file), (Stamps{ set, set }));
    EXPECT_EQ(entryStamps(volume, folder, std::string(200, 'n')), (Stamps{ set, set }));
    EXPECT_TRUE(noClusterFreeAndUsed(volume));
}

TEST(Times, DirectoriesFollowTheirEntries)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    SetClock clock;
    NTFSVolume volume(small.device, clock);
    volume.prepareForWriting();
    // Entries in a parent may now fall behind the directories they describe, until flush() below
    // brings them up to date.
    volume.letEntriesLag(true);
    std::uint64_t one = volume.create(5, "one", true).record;
    std::uint64_t other = volume.create(5, "other", true).record;
    std::uint64_t file = volume.create(other, "moved", false).record;
    // Taken before the first step. The file is later moved and unlinked, and its record must still
    // be readable after that.
    const Stamps fileStamps = stampsOf(volume, file);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool otherChanges;
    };
    // The steps build on each other and must run in this order: "file" is created, renamed and
    // moved out, "moved" comes in and is unlinked, and "folder" is made and removed. The directory
    // "one" changes in each step, "other" in the two renames that cross between them.
    const Step steps[] = {
        { "create", [&] { volume.create(one, "file", false); }, false },
        { "create a folder", [&] { volume.create(one, "folder", true); }, false },
        { "rename within", [&] { volume.rename(one, "file", one, "renamed"); }, false },
        { "rename in", [&] { volume.rename(other, "moved", one, "moved"); }, true },
        { "rename out", [&] { volume.rename(one, "renamed", other, "renamed"); }, true },
        { "unlink", [&] { volume.unlink(one, "moved"); }, false },
        { "remove", [&] { volume.remove(one, "folder"); }, false },
    };
    for (const Step& step : steps) {
        const Stamps before = stampsOf(volume, other);
        // A new second for each step, so a stamp left from the step before cannot pass as the new
        // one.
        clock.date += std::chrono::seconds(1);
        const std::uint64_t now = ntfsTimeFromDate(clock.date);
        step.change();
        EXPECT_EQ(stampsOf(volume, one), (Stamps{ now, now })) << step.what;
        EXPECT_EQ(stampsOf(volume, other), (step.otherChanges ? Stamps{ now, now } : before)) << step.what;
    }
    // Renames and removals leave the file's own times alone.
    EXPECT_EQ(stampsOf(volume, file), fileStamps);
    // The entries in the parent catch up with the others.
    const Stamps last = stampsOf(volume, one);
    volume.flush();
    EXPECT_EQ(entryStamps(volume, 5, "one"), last);
    EXPECT_EQ(entryStamps(volume, 5, "other"), stampsOf(volume, other));
    // The name attribute in the directory's own record must match its index entry byte for byte,
    // not just in the times.
    EXPECT_EQ(nameAttributes(volume.records().readRecordBytes(one)).front().value, volume.find(5, "one")->key);
    EXPECT_TRUE(noClusterFreeAndUsed(volume));
}
} // namespace
