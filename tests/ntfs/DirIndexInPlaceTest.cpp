// Edits made in a leaf block's bytes write what the general way writes: the
// same transactions on two copies of one volume, one of them staging every
// change as parsed nodes, leave the devices byte for byte the same after
// every commit.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "tests/ntfs/IndexBuilder.h"
#include "tests/ntfs/RecordBuilder.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t directory = 20;

struct Case {
    const char* label;
    int clusterSize;
    std::size_t names;
    std::size_t perTransaction;
    bool removeInBetween; // transactions that take a name out beside the inserts
    std::size_t nameUnits;  // 0: lengths vary from 1 to 120 units
};

std::u16string nameFor(std::uint32_t n, std::size_t units)
{
    std::u16string name = u"n" + utf16FromUTF8(std::to_string(n));
    // With varying lengths, name 10 gets 1 + 370 % 120 = 11 units. The max below keeps the digits
    // when the wanted length is too short: with 3 units, number 599 remains n599. Only x follows
    // the digits, so no two numbers share a name.
    std::size_t length = units ? units : 1 + n * 37 % 120;
    name.resize(std::max(length, name.size()), u'x');
    return name;
}

class DirIndexInPlace : public ::testing::TestWithParam<Case> {};

TEST_P(DirIndexInPlace, WritesWhatTheGeneralWayWrites)
{
    SKIP_WITHOUT_MKNTFS();
    const Case& c = GetParam();
    SmallVolume small(c.clusterSize);
    small.writeRecord(directory, fileRecord(directory, {resident(AttrType::indexRoot, "$I30",
                                                                 indexRootValue(4096, endEntry()))},
                                            0x0003));
    // Copied after the directory is written but before either volume is prepared, so both start
    // from equal bytes and go through the same preparation.
    auto copy = std::make_shared<MemoryDevice>(small.device->bytes);
    std::unique_ptr<NTFSVolume> inPlace = preparedVolume(small.device);
    std::unique_ptr<NTFSVolume> general = preparedVolume(copy);

    std::mt19937 random(std::uint32_t(c.clusterSize + c.names));
    std::vector<std::uint32_t> order(c.names);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::u16string> present;
    // Runs one transaction on both volumes with the same names in the same order, removals first.
    // The mode is chosen before the first edit, so that the whole transaction runs one way. The
    // record number comes from the length of the name, which keeps the entries equal on both
    // sides.
    auto transaction = [&](const std::vector<std::u16string>& inserts, const std::vector<std::u16string>& removals) {
        for (NTFSVolume* volume : {inPlace.get(), general.get()}) {
            DirIndex index(*volume, directory);
            index.editBlocksInPlace(volume == inPlace.get());
            for (const std::u16string& name : removals)
                index.remove(name);
            for (const std::u16string& name : inserts)
                index.insert(fileNameKey(name, directory, 0), 100 + name.size());
            index.commit();
        }
    };

    for (std::size_t i = 0; i < order.size(); i += c.perTransaction) {
        std::vector<std::u16string> inserts, removals;
        for (std::size_t k = i; k < std::min(order.size(), i + c.perTransaction); ++k)
            inserts.push_back(nameFor(order[k], c.nameUnits));
        // With three names per transaction, i is always a multiple of 3 and each transaction
        // removes a name once more than four are present; with two, it is every third. The new
        // names are not in present yet, so the one chosen has been committed before.
        if (c.removeInBetween && present.size() > 4 && i % 3 == 0) {
            std::size_t at = random() % present.size();
            removals.push_back(present[at]);
            present.erase(present.begin() + std::ptrdiff_t(at));
        }
        transaction(inserts, removals);
        present.insert(present.end(), inserts.begin(), inserts.end());
        // Compared with == inside ASSERT_TRUE so that a mismatch does not print two whole devices.
        // The test stops at the first difference, since later transactions would just carry it on.
        ASSERT_TRUE(small.device->bytes == copy->bytes) << c.label << ": after inserting " << i;
    }
    std::shuffle(present.begin(), present.end(), random);
    while (!present.empty()) {
        // The last transaction may hold fewer names than the others.
        std::size_t count = std::min(present.size(), c.perTransaction);
        std::vector<std::u16string> removals(present.end() - std::ptrdiff_t(count), present.end());
        present.resize(present.size() - count);
        transaction({}, removals);
        ASSERT_TRUE(small.device->bytes == copy->bytes) << c.label << ": " << present.size() << " names left";
    }
    EXPECT_TRUE(inPlace->list(directory, true).empty());
}

// The tests are named by index because the labels contain spaces and commas, which GoogleTest does
// not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirIndexInPlace,
    ::testing::Values(Case{"one name a transaction", 4096, 400, 1, false, 0},
                      Case{"several, with removals between", 4096, 500, 3, true, 0},
                      Case{"long names, deep tree", 512, 300, 2, true, 100},
                      Case{"short names, wide blocks", 65536, 600, 4, false, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });
} // namespace
