// Volumes that mkntfs, ntfs-3g and Windows left clean must give no problem
// and no note, and counts that match what went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "extension/check/CheckResult.h"
#include "extension/device/FileDevice.h"
#include "extension/device/OffsetDevice.h"
#include "tests/fixtures/NTFSFixture.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Holds for any volume in good order, whatever its contents. The lists are compared with empty
// vectors so that a failure prints the unexpected messages themselves.
void expectClean(NTFSVolume& volume, const CheckResult& result)
{
    EXPECT_EQ(result.problems, std::vector<std::string>{});
    EXPECT_EQ(result.notes, std::vector<std::string>{});
    // The checker's count must agree with the volume's own free space. That is given in bytes, so
    // it is divided by the cluster size first: 40960 free bytes at 4096 per cluster are 10
    // clusters to subtract from the total.
    EXPECT_EQ(result.usedClusters, volume.totalClusters() - volume.freeBytes() / std::uint64_t(volume.clusterSize()));
    EXPECT_EQ(result.unreferencedClusters, 0u);
}

struct Geometry {
    int clusterSize;
    int sectorSize;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Geometry. A failing case then shows as 4096/512 instead of raw bytes.
void PrintTo(const Geometry& geometry, std::ostream* out)
{
    *out << geometry.clusterSize << "/" << geometry.sectorSize;
}

class CleanFixtureTest : public testing::TestWithParam<Geometry> {};

TEST_P(CleanFixtureTest, ReportsNothingAndCountsEverything)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = ntfsFixture(GetParam().clusterSize, GetParam().sectorSize);
    NTFSVolume volume(std::make_shared<FileDevice>(fixture.image.string(), false));
    CheckResult result = volume.check(true);
    expectClean(volume, result);

    // Beyond what went in: the root, $Extend and mkntfs's 13 system files.
    // Each name of a file with several links is listed as a file.
    EXPECT_EQ(result.directories, std::ptrdiff_t(fixture.dirs.size()) + 2);
    // Extra links are subtracted because the checker counts a file once, however many names it
    // has. With 20 listed names of which 3 are links, 17 files and the 13 system files give 30.
    EXPECT_EQ(result.files, std::ptrdiff_t(fixture.files.size() - fixture.links.size()) + 13);
}

INSTANTIATE_TEST_SUITE_P(Geometries, CleanFixtureTest,
                         testing::Values(Geometry{512, 512}, Geometry{1024, 512}, Geometry{2048, 512},
                                         Geometry{4096, 512}, Geometry{8192, 512}, Geometry{16384, 512},
                                         Geometry{32768, 512}, Geometry{65536, 512}, Geometry{4096, 4096}),
                         [](const testing::TestParamInfo<Geometry>& info) {
                             // Both sizes go into the name because 4096 occurs with two sector
                             // sizes, and GoogleTest requires unique names.
                             return "cluster" + std::to_string(info.param.clusterSize) + "_sector" +
                                    std::to_string(info.param.sectorSize);
                         });

// A disk image and the counts expected from its partition; unlike the generated fixtures, these
// are fixed numbers.
struct WindowsSample {
    const char* file;
    std::ptrdiff_t directories;
    std::ptrdiff_t files;
};

void PrintTo(const WindowsSample& sample, std::ostream* out) { *out << sample.file; }

class CleanWindowsTest : public testing::TestWithParam<WindowsSample> {};

TEST_P(CleanWindowsTest, ReportsNothing)
{
    std::optional<std::filesystem::path> disk = windowsFixture(GetParam().file);
    if (!disk)
        GTEST_SKIP() << GetParam().file << " is not there";
    auto file = std::make_shared<FileDevice>(disk->string(), false);
    // The image holds a whole disk, so the volume gets a view that starts at the partition and
    // runs to the end of the image. The file device is kept in a variable because its size is
    // needed for that length.
    NTFSVolume volume(std::make_shared<OffsetDevice>(file, windowsPartitionOffset,
                                                     file->geometry().bytes - windowsPartitionOffset));
    CheckResult result = volume.check(true);
    expectClean(volume, result);
    EXPECT_EQ(result.directories, GetParam().directories);
    EXPECT_EQ(result.files, GetParam().files);
}

// Counted with ntfsls -R -s -a -i -F over the partition: directories with the
// root, distinct records of the rest.
INSTANTIATE_TEST_SUITE_P(Samples, CleanWindowsTest,
                         testing::Values(WindowsSample{"ntfs-lastaccess.raw.gz", 10, 22},
                                         WindowsSample{"ntfs-si-vs-fn.raw.gz", 8, 20}),
                         [](const testing::TestParamInfo<WindowsSample>& info) {
                             // File names contain dashes and dots, which test names may not.
                             // Everything without "lastaccess" becomes "sivsfn", so a third sample
                             // needs its own branch here or its name would clash.
                             return std::string(info.param.file).find("lastaccess") != std::string::npos ? "lastaccess"
                                                                                                        : "sivsfn";
                         });
} // namespace
