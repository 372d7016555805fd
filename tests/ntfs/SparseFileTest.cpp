// Files with holes: extending a file leaves the gap unallocated, a write into
// a hole takes only the clusters it touches, punching frees clusters, and
// the engine, ntfs-3g and the checkers agree on the result.
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/SparseRuns.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/ImageVolume.h"
#include "tests/ntfs/WritableVolume.h"
#include "tests/support/TestBytes.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
Bytes hostRange(const std::filesystem::path& path, std::uint64_t offset, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    Bytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    // Fewer bytes come back at the end of the file, so asking for more than it holds also checks
    // its length.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

constexpr std::uint64_t gibibyte = 1ULL << 30;
} // namespace

// Follows one list through a chain of edits, starting with VCN 0 to 3 at LCN 100. After each edit
// the runs must leave no gap, and neighbours that can be one run must be joined.
TEST(SparseRuns, EditsKeepTheListContiguousAndJoined)
{
    RunList runs{{0, 100, 4}};
    appendHole(runs, 6);
    EXPECT_EQ(runs, (RunList{{0, 100, 4}, {4, std::nullopt, 6}}));
    // LCN 104 continues the run at 100, whose four clusters end at 103, so that run grows to 6
    // instead of a new one starting.
    EXPECT_EQ(mapRange(runs, 4, {{104, 2}}), std::vector<ClusterPiece>{});
    EXPECT_EQ(runs, (RunList{{0, 100, 6}, {6, std::nullopt, 4}}));
    EXPECT_EQ(mapRange(runs, 9, {{300, 1}}), std::vector<ClusterPiece>{});
    EXPECT_EQ(runs, (RunList{{0, 100, 6}, {6, std::nullopt, 3}, {9, 300, 1}}));
    // The end is exclusive: VCN 2 and 3 are punched, and their clusters 102 and 103 come back.
    EXPECT_EQ(punchRange(runs, 2, 4), (std::vector<ClusterPiece>{{102, 2}}));
    EXPECT_EQ(runs, (RunList{{0, 100, 2}, {2, std::nullopt, 2}, {4, 104, 2}, {6, std::nullopt, 3}, {9, 300, 1}}));
    // Ends with one hole of 8 clusters: the two old holes and both punched pieces are joined.
    EXPECT_EQ(punchRange(runs, 4, 10), (std::vector<ClusterPiece>{{104, 2}, {300, 1}}));
    EXPECT_EQ(runs, (RunList{{0, 100, 2}, {2, std::nullopt, 8}}));
    EXPECT_EQ(allocatedClusterCount(runs), 2u);
    EXPECT_EQ(mappedClusterCount(runs), 10u);
    // The hole from VCN 2 to 9 is cut off at the end of the range, 5, which leaves 3 clusters.
    EXPECT_EQ(holesIn(runs, 0, 5), (std::vector<VCNRange>{{2, 3}}));
    // Keeps the first cluster, returns the second and drops the hole at the end.
    EXPECT_EQ(cutRuns(runs, 1), (std::vector<ClusterPiece>{{101, 1}}));
    EXPECT_EQ(runs, (RunList{{0, 100, 1}}));
}

// A 20 GiB file on a 1 GiB volume holds two pieces of data and zeros between.
TEST(SparseFile, TwentyGibibytesOnOneGibibyteReadBackEverywhere)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ImageVolume image(4096, "1G");
    const Bytes first = pattern(100000, 1);
    const Bytes second = pattern(5000, 2);
    std::uint64_t freeBefore = 0;
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        freeBefore = volume->freeBytes();
        FileReference file = volume->create(5, "gross.bin", false);
        volume->setSize(file, 20 * gibibyte, false);
        // Measured again once the file exists, so that creating it does not count; punching
        // everything out later must reach this exact number.
        freeBefore = volume->freeBytes();
        volume->write(file, 5 * gibibyte + 123, first);
        volume->write(file, 19 * gibibyte, second);
        volume->trimAllocation(file);
        AttrStream stream = volume->dataStream(file.record);
        EXPECT_TRUE(stream.flags & attributeSparse);
        EXPECT_EQ(stream.dataSize, 20 * gibibyte);
        EXPECT_EQ(volume->read(stream, 5 * gibibyte + 123, std::int64_t(first.size())), first);
        EXPECT_EQ(volume->read(stream, 19 * gibibyte, std::int64_t(second.size())), second);
        // The 7 bytes before 5 GiB and the 123 up to the first data make 130, and they must be
        // zeros even where their cluster is allocated.
        EXPECT_EQ(volume->read(stream, 5 * gibibyte - 7, 130), Bytes(130, 0));
        EXPECT_EQ(volume->read(stream, 19 * gibibyte - 4096, 4096), Bytes(4096, 0));
        EXPECT_LT(freeBefore - volume->freeBytes(), 1ULL << 20);
        EXPECT_EQ(volume->seekData(file, 0, true), 0u);
        // Data is found in units of 64 KiB: the first piece ends 100123 bytes after 5 GiB, and two
        // units make 131072. The second piece has 5000 bytes and takes one unit, 65536.
        EXPECT_EQ(volume->seekData(file, 0, false), 5 * gibibyte);
        EXPECT_EQ(volume->seekData(file, 5 * gibibyte, true), 5 * gibibyte + 131072);
        EXPECT_EQ(volume->seekData(file, 19 * gibibyte + 4096, true), 19 * gibibyte + 65536);
        EXPECT_EQ(volume->seekData(file, 19 * gibibyte + 65536, false), std::nullopt);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(peersAndCheckerClean(image.image));
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.image.string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;
    {
        ScopedMount mount(image.image, "ro");
        EXPECT_EQ(std::filesystem::file_size(mount / "gross.bin"), 20 * gibibyte);
        EXPECT_EQ(hostRange(mount / "gross.bin", 5 * gibibyte + 123, first.size()), first);
        EXPECT_EQ(hostRange(mount / "gross.bin", 19 * gibibyte, second.size()), second);
        EXPECT_EQ(hostRange(mount / "gross.bin", 10 * gibibyte, 65536), Bytes(65536, 0));
    }
    {
        // Punching the data out gives every cluster back.
        std::unique_ptr<NTFSVolume> volume = image.open();
        FileReference file = volume->lookup("gross.bin");
        volume->punchHole(file, 0, 20 * gibibyte);
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 5 * gibibyte + 123, 1000), Bytes(1000, 0));
        EXPECT_EQ(volume->freeBytes(), freeBefore);
        volume->setSize(file, 1000, false);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(peersAndCheckerClean(image.image));
}

// Random writes, truncations and punched holes of a file that starts as one
// large hole, against a model, on small and large clusters.
class SparseWrites : public ::testing::TestWithParam<int> {};

TEST_P(SparseWrites, RandomWritesIntoHolesMatchTheModel)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const std::uint64_t cluster = std::uint64_t(GetParam());
    ImageVolume image(GetParam(), "64M");
    // The seed depends on the cluster size alone, so a failing run can be repeated.
    std::mt19937 random(20270101u + std::uint32_t(cluster));
    // 4191232 is no multiple of 4096 or 65536, so with these sizes the file ends inside a cluster.
    Bytes model(4191232, 0);
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        FileReference file = volume->create(5, "luecken.bin", false);
        volume->setSize(file, model.size(), false);
        for (int step = 0; step < 300; ++step) {
            std::uint64_t offset = random() % model.size();
            std::size_t length = std::size_t(std::min<std::uint64_t>(1 + random() % 9000, model.size() - offset));
            // Nine writes, then one hole. The hole need not fall on cluster borders, and the bytes
            // it covers at its edges must read as zeros too.
            if (step % 10 == 9) {
                volume->punchHole(file, offset, length);
                std::fill_n(model.begin() + std::ptrdiff_t(offset), length, 0);
            } else {
                Bytes data = pattern(length, std::uint32_t(step));
                volume->write(file, offset, data);
                std::copy(data.begin(), data.end(), model.begin() + std::ptrdiff_t(offset));
            }
        }
        // Writes one byte at 3 clusters and 5 bytes behind the end: the size grows by 3 * cluster
        // + 6, and the gap must read as zeros.
        volume->write(file, model.size() + 3 * cluster + 5, Bytes{9});
        model.resize(model.size() + 3 * cluster + 6, 0);
        model.back() = 9;
        volume->trimAllocation(file);
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 0), model);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
        volume->setSize(file, 1000000, false);
        model.resize(1000000);
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 0), model);
    }
    EXPECT_TRUE(peersAndCheckerClean(image.image));
    ScopedMount mount(image.image, "ro");
    EXPECT_EQ(hostRange(mount / "luecken.bin", 0, model.size() + 10), model);
}

// 9000 bytes touch up to 19 clusters of 512 but at most two of 65536, where the rest of a newly
// taken cluster has to read as zeros.
INSTANTIATE_TEST_SUITE_P(Clusters, SparseWrites, ::testing::Values(512, 4096, 65536));
