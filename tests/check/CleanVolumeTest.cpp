// Volumes that mkntfs, ntfs-3g and Windows left clean must give no problem
// and no note, and counts that match what went in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CheckImages.h"
#include "DeviceOpening.h"
#include "check/CheckResult.h"
#include "device/FileDevice.h"

namespace {
struct Geometry {
    std::int64_t clusterSize;
    std::int64_t sectorSize;
};

std::string geometryName(const testing::TestParamInfo<Geometry>& info)
{
    return "cluster" + std::to_string(info.param.clusterSize) + "sector" + std::to_string(info.param.sectorSize);
}

// Directories and distinct files the manifest lists; hard links are one file.
struct ManifestCounts {
    std::ptrdiff_t directories = 0;
    std::ptrdiff_t files = 0;
};

ManifestCounts countManifest(const std::filesystem::path& manifest)
{
    ManifestCounts counts;
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        std::string kind = line.substr(0, line.find('\t'));
        counts.directories += kind == "dir";
        counts.files += (kind == "file") - (kind == "link");
    }
    return counts;
}

void expectClean(NTFSVolume& volume, const CheckResult& result)
{
    EXPECT_EQ(result.problems, std::vector<std::string>{});
    EXPECT_EQ(result.notes, std::vector<std::string>{});
    EXPECT_EQ(result.usedClusters, volume.totalClusters() - volume.freeBytes() / std::uint64_t(volume.clusterSize()));
    EXPECT_EQ(result.unreferencedClusters, 0u);
}

class CleanFixtureTest : public testing::TestWithParam<Geometry> {};

TEST_P(CleanFixtureTest, ReportsNothingAndCountsEverything)
{
    TempDir directory;
    std::filesystem::path image =
        makeFixtureImage(directory / "fixture", GetParam().clusterSize, GetParam().sectorSize);
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    CheckResult result = volume.check(true);
    expectClean(volume, result);

    // Beyond what went in: the root, $Extend, and mkntfs's 13 system files.
    ManifestCounts counts = countManifest(directory / "fixture/manifest.tsv");
    EXPECT_EQ(result.directories, counts.directories + 2);
    EXPECT_EQ(result.files, counts.files + 13);
}

INSTANTIATE_TEST_SUITE_P(Geometries, CleanFixtureTest,
                         testing::Values(Geometry{512, 512}, Geometry{1024, 512}, Geometry{2048, 512},
                                         Geometry{4096, 512}, Geometry{8192, 512}, Geometry{16384, 512},
                                         Geometry{32768, 512}, Geometry{65536, 512}, Geometry{4096, 4096}),
                         geometryName);

struct WindowsSample {
    const char* name;
    std::ptrdiff_t directories;
    std::ptrdiff_t files;
};

class CleanWindowsTest : public testing::TestWithParam<WindowsSample> {};

TEST_P(CleanWindowsTest, ReportsNothing)
{
    std::filesystem::path packed =
        std::filesystem::path(BRELVARO_WINDOWS_SAMPLES) / (std::string(GetParam().name) + ".raw.gz");
    if (!std::filesystem::exists(packed))
        GTEST_SKIP() << packed << " is not there";
    TempDir directory;
    std::filesystem::path image = directory / "disk.raw";
    CommandResult unpacked = runCommand("gunzip -c " + shellQuoted(packed.string()) +
                                        " | cp --sparse=always /dev/stdin " + shellQuoted(image.string()));
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;

    NTFSVolume volume(openToolDevice(image.string(), false, 1).device);
    CheckResult result = volume.check(true);
    expectClean(volume, result);
    EXPECT_EQ(result.directories, GetParam().directories);
    EXPECT_EQ(result.files, GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(Samples, CleanWindowsTest,
                         testing::Values(WindowsSample{"ntfs-lastaccess", 10, 22}, WindowsSample{"ntfs-si-vs-fn", 8, 20}),
                         [](const testing::TestParamInfo<WindowsSample>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
} // namespace
