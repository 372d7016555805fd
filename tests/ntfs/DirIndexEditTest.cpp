// Editing directory indexes against an in-memory model: inserts and removals
// in random order through splits, push-down and block repair, at several
// cluster sizes, with the listing compared after every commit.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/DirIndex.h"
#include "tests/ntfs/IndexBuilder.h"
#include "tests/ntfs/RecordBuilder.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t directory = 20;

// An empty directory in the reserved record 20 of a prepared volume.
std::unique_ptr<NTFSVolume> volumeWithEmptyDirectory(SmallVolume& small)
{
    // The root holds nothing but its end entry, and there is no index allocation yet. Flags 0x0003
    // mean in use and directory. The record is written before preparedVolume opens the device, so
    // the volume finds the directory already in place.
    small.writeRecord(directory, fileRecord(directory, {resident(AttrType::indexRoot, "$I30",
                                                                 indexRootValue(4096, endEntry()))},
                                            0x0003));
    return preparedVolume(small.device);
}

// Name space 0 is POSIX, where names that differ only in case can stand side by side, as Readme
// and README do further down.
Bytes keyFor(const std::u16string& name) { return fileNameKey(name, directory, 0); }

std::u16string nameFor(std::uint32_t n)
{
    // Long enough that blocks hold few entries and trees grow deep quickly.
    return u"Eintrag-" + utf16FromUTF8(std::to_string(n)) + u"-mit-einem-ziemlich-langen-Namen";
}

std::vector<std::string> listing(NTFSVolume& volume)
{
    std::vector<std::string> names;
    // With true the listing also includes names in the DOS name space, so no entry of the index
    // can hide from the comparison.
    for (const DirEntry& entry : volume.list(directory, true))
        names.push_back(entry.name);
    return names;
}

// Sorts a copy of the model by the volume's own up-case table, the order an NTFS directory index
// keeps. Comparing the result with a listing therefore checks the order of the entries as well as
// which names are there.
std::vector<std::string> sortedModel(const std::vector<std::u16string>& model, const UpcaseTable& upcase)
{
    std::vector<std::u16string> sorted = model;
    std::sort(sorted.begin(), sorted.end(), [&](const std::u16string& a, const std::u16string& b) {
        return compareNamesOrdering(upcase, a, b) < 0;
    });
    std::vector<std::string> out;
    for (const std::u16string& name : sorted)
        out.push_back(utf8FromUTF16(name));
    return out;
}

// The parameter is the cluster size and also seeds the shuffles, so a failing run can be repeated
// exactly.
class DirIndexEdit : public ::testing::TestWithParam<int> {};

TEST_P(DirIndexEdit, RandomInsertsAndRemovalsMatchTheModel)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small(GetParam());
    std::unique_ptr<NTFSVolume> volume = volumeWithEmptyDirectory(small);
    std::uint64_t freeAtStart = volume->clusters().freeClusterCount();
    std::mt19937 random(GetParam());
    std::vector<std::uint32_t> numbers(600);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), random);

    std::vector<std::u16string> model;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        DirIndex index(*volume, directory);
        // A few names per transaction, so commits carry several changes.
        for (std::size_t k = 0; k < 3 && i < numbers.size(); ++k, ++i) {
            index.insert(keyFor(nameFor(numbers[i])), 100 + numbers[i]);
            model.push_back(nameFor(numbers[i]));
        }
        // The inner loop has already moved i past the names it inserted, and the outer loop adds
        // one more. After the names 0 to 2, i is 3, goes back to 2 here and starts the next round
        // at 3; without this step every fourth name would be left out.
        --i;
        index.commit();
        // Listing and sorting everything is slow, so it happens after each commit only while the
        // tree is small, and later whenever the model reaches a multiple of 60. The model grows by
        // three, so it does hit those multiples.
        if (model.size() % 60 == 0 || model.size() < 30) {
            ASSERT_EQ(listing(*volume), sortedModel(model, volume->upcase())) << model.size() << " names";
        }
    }
    ASSERT_EQ(listing(*volume), sortedModel(model, volume->upcase()));
    DirIndex deep(*volume, directory);
    // The empty name sorts before all others, so the search goes down the left edge to a leaf. A
    // path of three nodes proves that the tree has grown an inner level, without which the
    // removals would not test much.
    EXPECT_GE(deep.searchPath(u"").path.size(), 3u); // root, inner blocks, leaves

    // A new shuffle makes the order of removal independent of the order of insertion. Names then
    // leave from the back, one per commit.
    std::shuffle(model.begin(), model.end(), random);
    while (!model.empty()) {
        DirIndex index(*volume, directory);
        index.remove(model.back());
        model.pop_back();
        index.commit();
        if (model.size() % 50 == 0 || model.size() < 20) {
            ASSERT_EQ(listing(*volume), sortedModel(model, volume->upcase())) << model.size() << " names left";
        }
    }
    EXPECT_TRUE(listing(*volume).empty());
    EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    // Index blocks keep their clusters once allocated.
    EXPECT_LT(volume->clusters().freeClusterCount(), freeAtStart);
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, DirIndexEdit, ::testing::Values(512, 4096, 65536));

TEST(DirIndexEditing, FirstBlockAndRootPushDown)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = volumeWithEmptyDirectory(small);
    std::uint32_t n = 0;
    for (;; ++n) {
        DirIndex index(*volume, directory);
        index.insert(keyFor(nameFor(n)), 100 + n);
        index.commit();
        // A single entry left in the root is the end entry, which means that the names have just
        // moved to a block.
        if (index.rootEntries().size() == 1)
            break;
        // Keeps the loop from running on if the root is never pushed down.
        ASSERT_LT(n, 50u);
    }
    // The root held everything until the record would have had less than 160
    // bytes free; then all entries moved to block 0.
    DirIndex index(*volume, directory);
    std::vector<IndexEntry> root = index.rootEntries();
    ASSERT_EQ(root.size(), 1u);
    EXPECT_TRUE(root[0].isEnd);
    EXPECT_EQ(root[0].sub, 0u);
    // Names 0 to n make n + 1 entries, and the end entry of the block is one more.
    EXPECT_EQ(index.loadNode(0).entries.size(), n + 2);
    MFTRecord record = parseRecord(index.recordBytes(), directory);
    auto bitmap = std::find_if(record.attributes.begin(), record.attributes.end(),
                               [](const Attribute& a) { return a.type == AttrType::bitmap; });
    ASSERT_NE(bitmap, record.attributes.end());
    // Bit 0 stands for block 0, now in use. The bitmap has the full eight bytes although one bit
    // would do.
    EXPECT_EQ(*bitmap->residentValue, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DirIndexEditing, NamesAndCaseVariants)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = volumeWithEmptyDirectory(small);
    DirIndex index(*volume, directory);
    index.insert(keyFor(u"Readme"), 101);
    index.insert(keyFor(u"README"), 102);
    // The same spelling is refused as a duplicate, while README beside Readme was accepted. The
    // removal below fails for the same reason: readme matches neither spelling exactly. Both
    // refusals leave the transaction usable, since it goes on and commits.
    EXPECT_EQ(errorText([&] { index.insert(keyFor(u"Readme"), 103); }), "\u201EName\u201C existiert bereits");
    EXPECT_EQ(errorText([&] { index.remove(u"readme"); }), "Nicht gefunden: Indexeintrag");
    index.updateEntry(u"Readme", 132001056000000000ULL, 8192, 5000);
    index.commit();
    std::vector<DirEntry> entries = volume->list(directory, true);
    ASSERT_EQ(entries.size(), 2u);
    // Both names are equal once up-cased, so their plain code units decide: E (0x45) comes before
    // e (0x65).
    EXPECT_EQ(entries[0].name, "README");
    EXPECT_EQ(entries[1].name, "Readme");
    EXPECT_EQ(entries[1].size, 5000u);
    // NTFS counts steps of 100 ns from 1601: 132001056000000000 / 10000000 = 13200105600 seconds,
    // less the 11644473600 between 1601 and 1970, gives 1555632000.
    EXPECT_EQ(unixSeconds(entries[1].modified), 1555632000.0);
    DirIndex pushed(*volume, directory);
    pushed.pushRootDown();
    pushed.commit();
    // The names now sit in a block and the root keeps only its end entry, yet the listing still
    // shows both.
    EXPECT_EQ(pushed.rootEntries().size(), 1u);
    EXPECT_EQ(volume->list(directory, true).size(), 2u);
    // Emptying the block frees it and leaves a bare root with nothing to push.
    DirIndex empty(*volume, directory);
    empty.remove(u"Readme");
    empty.remove(u"README");
    empty.commit();
    EXPECT_TRUE(volume->list(directory, true).empty());
    EXPECT_EQ(errorText([&] { empty.pushRootDown(); }),
              "Noch nicht unterstützt: MFT-Eintrag voll (Name zu lang für diesen Ordner)");
}

TEST(DirIndexEditing, RollbackReturnsNewClusters)
{
    SKIP_WITHOUT_MKNTFS();
    // Rolled back by hand, or dropped uncommitted.
    for (bool dropped : {false, true}) {
        SmallVolume small;
        std::unique_ptr<NTFSVolume> volume = volumeWithEmptyDirectory(small);
        std::uint64_t before = volume->clusters().freeClusterCount();
        Bytes recordBefore = DirIndex(*volume, directory).recordBytes();
        {
            DirIndex index(*volume, directory);
            for (std::uint32_t n = 0; n < 40; ++n)
                index.insert(keyFor(nameFor(n)), 100 + n);
            // Clusters are taken while names are being inserted, before any commit. This makes
            // sure that there is something to give back; otherwise the checks below would prove
            // nothing.
            EXPECT_LT(volume->clusters().freeClusterCount(), before);
            // When dropped is true, no rollback is called, and the end of this scope destroys the
            // index with its changes uncommitted.
            if (!dropped)
                index.rollback();
        }
        EXPECT_EQ(volume->clusters().freeClusterCount(), before) << dropped;
        EXPECT_TRUE(volume->list(directory, true).empty());
        EXPECT_EQ(DirIndex(*volume, directory).recordBytes(), recordBefore);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
}

// A device that fails the k-th write: whatever the commit managed to write,
// no name is lost and the listing stays readable.
TEST(DirIndexEditing, InterruptedCommitsNeverLoseNames)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume base;
    std::unique_ptr<NTFSVolume> seeded = volumeWithEmptyDirectory(base);
    std::vector<std::u16string> present;
    for (std::uint32_t n = 0; n < 80; ++n) {
        DirIndex index(*seeded, directory);
        index.insert(keyFor(nameFor(n)), 100 + n);
        index.commit();
        present.push_back(nameFor(n));
    }
    // Each round starts from a copy of this image, so damage from one failed write does not reach
    // the next.
    const Bytes image = base.device->bytes;
    for (int failAt = 1; failAt < 40; ++failAt) {
        auto memory = std::make_shared<MemoryDevice>(image);
        auto failing = std::make_shared<FailDevice>(memory, failAt);
        NTFSVolume volume(failing);
        volume.prepareForWriting();
        // Counting restarts after the preparation, so failAt refers to the writes of the
        // transaction below.
        failing->writes = 0;
        bool failed = false;
        try {
            DirIndex index(volume, directory);
            for (std::uint32_t n = 1000; n < 1040; ++n) // enough for splits up to the root
                index.insert(keyFor(nameFor(n)), n);
            // Names 0 to 39 go, 1000 to 1039 come and 40 to 79 are left alone. Only the last group
            // is checked, because how much of the other two is visible depends on how far the
            // commit got.
            for (std::uint32_t n = 0; n < 40; ++n)
                index.remove(nameFor(n));
            index.commit();
        } catch (const NTFSError&) {
            failed = true;
        }
        // Opened on the memory device itself, past the one that fails, as after a restart: just
        // what was written counts.
        NTFSVolume reopened(memory);
        EXPECT_TRUE(noClusterFreeAndUsed(reopened)) << "write " << failAt;
        std::vector<std::string> names = [&] {
            std::vector<std::string> out;
            for (const DirEntry& e : reopened.list(directory, true))
                out.push_back(e.name);
            return out;
        }();
        for (std::uint32_t n = 40; n < 80; ++n)
            EXPECT_NE(std::find(names.begin(), names.end(), utf8FromUTF16(nameFor(n))), names.end())
                << "lost " << n << " when write " << failAt << " failed";
        // Once the transaction gets through without a failure it needs fewer writes than failAt,
        // and higher values would test nothing new.
        if (!failed)
            break;
    }
}
} // namespace
