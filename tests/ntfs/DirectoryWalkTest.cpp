// The walk of a directory's index in batches and from resume positions,
// across the boundaries of its blocks and levels, against the whole listing.
#include <gtest/gtest.h>

#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/DirectoryWalk.h"
#include "extension/ntfs/IndexEntry.h"
#include "tests/ntfs/IndexBuilder.h"
#include "tests/ntfs/IndexShape.h"
#include "tests/ntfs/RecordBuilder.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Record number SetUp writes a bare directory record to, and through which the tests reach its
// index.
constexpr std::uint64_t directory = 20;
// A multiple of 100: the loop for DOS names runs 0, 100, … 2900 and adds exactly nameCount / 100 =
// 30 entries, which the count with DOS names relies on.
constexpr std::size_t nameCount = 3000;

std::u16string nameFor(std::size_t n)
{
    // Long names: few to a block, so that the tree has three levels.
    return u"Eintrag-" + utf16FromUTF8(std::to_string(n)) + u"-mit-einem-ziemlich-langen-Namen";
}

std::vector<std::string> names(const std::vector<DirEntry>& entries)
{
    std::vector<std::string> out;
    for (const DirEntry& entry : entries)
        out.push_back(entry.name);
    return out;
}

class DirectoryWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_MKNTFS();
        // The record starts with nothing but an end entry, so the tree is grown by the inserts
        // below. It goes onto the device before the volume is opened on it.
        small.writeRecord(directory, fileRecord(directory, {resident(AttrType::indexRoot, "$I30",
                                                                     indexRootValue(4096, endEntry()))},
                                                0x0003));
        volume = preparedVolume(small.device);
        DirIndex index(*volume, directory);
        for (std::size_t n = 0; n < nameCount; ++n)
            index.insert(fileNameKey(nameFor(n), directory, n % 100 == 0 ? 1 : 0), 64);
        // DOS names beside every hundredth, which a listing leaves out unless asked.
        for (std::size_t n = 0; n < nameCount; n += 100)
            index.insert(fileNameKey(u"EINTRA~" + utf16FromUTF8(std::to_string(n / 100)), directory, 2), 64);
        index.commit();
        // Taken after the commit; this one listing is the reference the tests compare their walks
        // with.
        whole = volume->list(directory, false);
    }

    // Runs one walk to its end. An empty batch is the sole end sign, so a batch that is merely
    // shorter than asked for does not stop the loop.
    std::vector<DirEntry> walked(std::size_t batch, std::optional<std::u16string> after = std::nullopt)
    {
        DirectoryWalk walk(*volume, directory, false);
        if (after)
            walk.resumeAfter(*after);
        std::vector<DirEntry> all;
        for (std::vector<DirEntry> step = walk.next(batch); !step.empty(); step = walk.next(batch)) {
            EXPECT_LE(step.size(), batch);
            all.insert(all.end(), step.begin(), step.end());
        }
        return all;
    }

    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume;
    std::vector<DirEntry> whole;
};

TEST_F(DirectoryWalkTest, BatchesOfAnySizeListTheWholeIndexInOrder)
{
    // Guards the premise: in a flatter tree the comparisons below would pass without crossing the
    // levels they are meant to cross.
    ASSERT_GE(indexShape(*volume, directory).depth, 3u);
    ASSERT_EQ(whole.size(), nameCount);
    EXPECT_EQ(volume->list(directory, true).size(), nameCount + nameCount / 100);
    // Size 1 puts a batch boundary after each entry; nameCount + 1 asks for more than there is, so
    // everything has to come in the first batch.
    for (std::size_t batch : {std::size_t(1), std::size_t(7), std::size_t(64), nameCount + 1})
        EXPECT_EQ(names(walked(batch)), names(whole)) << "batch " << batch;
}

TEST_F(DirectoryWalkTest, ResumesRightAfterEveryNameAndEndsAfterTheLast)
{
    // Every name: each block's first and last entry, and each entry of an
    // inner node, whose successor lies in the leftmost leaf below the next.
    for (std::size_t i = 0; i < whole.size(); ++i) {
        DirectoryWalk walk(*volume, directory, false);
        walk.resumeAfter(nameUnits(whole[i].key));
        std::vector<DirEntry> step = walk.next(3);
        std::vector<std::string> expected;
        // Expects up to three successors, cut off at the end: after entry 2998 just 2999 is left,
        // and after 2999 the batch must be empty.
        for (std::size_t k = i + 1; k < std::min(whole.size(), i + 4); ++k)
            expected.push_back(whole[k].name);
        ASSERT_EQ(names(step), expected) << "after " << whole[i].name;
    }
    EXPECT_TRUE(walked(10, nameUnits(whole.back().key)).empty());
    EXPECT_EQ(names(walked(10, u"")), names(whole));
}

TEST_F(DirectoryWalkTest, ResumesAfterANameRemovedSince)
{
    // Positions 0, 500, 1500 and 2998. The last name is left out because the checks need a
    // successor at i + 1.
    for (std::size_t i : {std::size_t(0), std::size_t(500), whole.size() / 2, whole.size() - 2}) {
        const std::u16string gone = nameUnits(whole[i].key);
        {
            DirIndex index(*volume, directory);
            index.remove(gone);
            index.commit();
        }
        std::vector<DirEntry> rest = walked(50, gone);
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.front().name, whole[i + 1].name);
        EXPECT_EQ(rest.size(), whole.size() - i - 1);
        // Puts the entry back with its old key and reference, so that whole describes the
        // directory again for the next position.
        DirIndex index(*volume, directory);
        index.insert(whole[i].key, whole[i].reference);
        index.commit();
    }
}
} // namespace
