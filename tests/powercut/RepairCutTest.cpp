// The repair of what power cuts leave, cut itself at every device write:
// each cut leaves a volume no worse than the one being repaired (nothing a
// repair cannot mend, every file as it was, at its path or kept under
// Gefundenes), and repairing it again leaves nothing to find.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "extension/check/VolumeCheck.h"
#include "extension/check/VolumeRepair.h"
#include "tests/powercut/PowerCutRun.h"
#include "tests/powercut/RecordingDevice.h"
using namespace brelvaro::check;
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
const Geometry geometry{4096, 512};

#define SKIP_WITHOUT_BASE()   \
    if (!baseImage(geometry)) \
    GTEST_SKIP() << "mkntfs fehlt"

// Checks through a read-only view, so the image can take further log writes afterwards. The
// findings are read only after run().
RepairFindings findingsOf(const Bytes& image)
{
    NTFSVolume volume(std::make_shared<ImageView>(image));
    VolumeCheck check(volume, false);
    check.run();
    return check.findings();
}

// A fault in the tree marks the test as failed but does not stop it; the tree observed is still
// returned.
TreeModel treeOf(const Bytes& image)
{
    NTFSVolume volume(std::make_shared<ImageView>(image));
    ObservedTree observed = observeTree(volume);
    EXPECT_TRUE(observed.faults.empty()) << observed.faults.front();
    return observed.tree;
}

// Every file of before, at its path or kept under Gefundenes with its content.
::testing::AssertionResult filesKept(const TreeModel& before, const TreeModel& now)
{
    // Directories are not compared, so one that is missing counts only through the files it held.
    for (const auto& [path, item] : before) {
        if (item.isDirectory)
            continue;
        auto found = now.find(path);
        // A path that exists with other content is not enough: the search then goes on among the
        // kept files.
        if (found == now.end() || !(found->second == item))
            found = std::find_if(now.begin(), now.end(), [&](const auto& entry) {
                // rfind from position 0 matches only at the start of the path. The kept name may
                // differ, so the item alone decides.
                return entry.first.rfind("Gefundenes/found.", 0) == 0 && entry.second == item;
            });
        if (found == now.end())
            return ::testing::AssertionFailure() << "lost " << path;
    }
    return ::testing::AssertionSuccess();
}

// Different seeds shift the bytes, so files cannot be mistaken for each other: seed 0 starts 0, 7,
// 14 and seed 1 starts 13, 20, 27.
Bytes pattern(std::size_t size, int seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7 + std::size_t(seed) * 13);
    return bytes;
}

TEST(PowerCutRepair, CutsDuringARepairLeaveNoWorseAndRepairAgain)
{
    SKIP_WITHOUT_BASE();
    const Bytes& base = *baseImage(geometry);
    Session session(base);
    session.makeDirectory("d");
    for (int i = 0; i < 6; ++i) {
        const std::string path = "d/f" + std::to_string(i);
        session.createFile(path);
        // Sizes run from 3000 to 23480 bytes in steps of 4096, so none is a multiple of 4096.
        session.write(path, 0, pattern(3000 + std::size_t(i) * 4096, i));
    }
    // f0, f2 and f4 go; f1, f3 and f5 stay as files that every later repair has to keep.
    for (int i = 0; i < 6; i += 2)
        session.remove("d/f" + std::to_string(i));

    // The cuts of the workload that leave something for the repair.
    const std::vector<LoggedWrite>& log = session.log();
    // Those with records that no directory lists are all taken, of the
    // others every fourth, which keeps the test short.
    std::vector<Bytes> damaged;
    // others counts each cut of its kind, taken or not. Because any() is tested first, a cut
    // without findings does not advance it; with 9 such cuts the first, fifth and ninth are taken.
    std::size_t withUnlisted = 0, others = 0;
    Bytes image = base;
    for (std::size_t landed = 1; landed <= log.size(); ++landed) {
        // One write per round, so the image always holds exactly the first landed writes.
        applyWrites(image, log, landed - 1, landed);
        RepairFindings findings = findingsOf(image);
        ASSERT_TRUE(findings.onlyRepairable()) << "after " << landed << " writes";
        if (!findings.unlistedRecords.empty() || !findings.danglingEntries.empty()) {
            ++withUnlisted;
            // A copy, since the running image moves on with the next write.
            damaged.push_back(image);
        } else if (findings.any() && others++ % 4 == 0) {
            damaged.push_back(image);
        }
    }
    EXPECT_GT(withUnlisted, 0u);
    ASSERT_GE(damaged.size(), 3u);

    std::size_t cuts = 0;
    for (std::size_t index = 0; index < damaged.size(); ++index) {
        SCOPED_TRACE("damaged image " + std::to_string(index));
        const Bytes& start = damaged[index];
        // The measure is the damaged image, not the workload's model: a file already gone at this
        // cut is not expected back.
        const TreeModel before = treeOf(start);
        // The device works on its own copy. start must stay as it is, because the cuts below are
        // replayed from it.
        auto device = std::make_shared<RecordingDevice>(start);
        VolumeRepair::Result repaired = VolumeRepair(device).run();
        // A refused repair would leave the damage in place.
        EXPECT_FALSE(repaired.refused);
        EXPECT_TRUE(repaired.after.problems.empty()) << repaired.after.problems.front();
        EXPECT_TRUE(repaired.after.notes.empty()) << repaired.after.notes.front();
        EXPECT_TRUE(filesKept(before, treeOf(device->image())));
        for (const std::string& line : repaired.repaired)
            std::cout << "  " << line << "\n";

        // Replay starts from the damaged image again, and the repair's own log is applied to it
        // write by write.
        Bytes cut = start;
        const std::vector<LoggedWrite>& writes = device->log();
        for (std::size_t landed = 1; landed <= writes.size(); ++landed, ++cuts) {
            applyWrites(cut, writes, landed - 1, landed);
            SCOPED_TRACE("repair cut after " + std::to_string(landed) + " of " + std::to_string(writes.size()));
            // ASSERT ends the test at the first bad cut, as the cuts after it build on the same
            // image.
            ASSERT_TRUE(findingsOf(cut).onlyRepairable());
            ASSERT_TRUE(filesKept(before, treeOf(cut)));
            // The second repair gets its own copy too, so its writes do not leak into the cut that
            // the next round extends.
            auto again = std::make_shared<RecordingDevice>(cut);
            VolumeRepair::Result second = VolumeRepair(again).run();
            ASSERT_TRUE(second.after.problems.empty()) << second.after.problems.front();
            // Compared with the tree before the first repair, so a file lost by either of the two
            // repairs shows up.
            ASSERT_TRUE(filesKept(before, treeOf(again->image())));
        }
    }
    EXPECT_GT(cuts, 0u);
    // The sum includes the cuts that were counted but not taken, so it can exceed the number of
    // repairs.
    std::cout << withUnlisted + others << " of " << log.size() << " cuts of the workload left something to repair, "
              << withUnlisted << " of them records or entries without the other; " << cuts
              << " cuts of " << damaged.size() << " repairs checked\n";
}
} // namespace
