// export of whole volumes from the shared NTFS fixtures (many geometries,
// thousands of names, hard links, sparse and fragmented files, Unicode and
// case-only names): the result equals the tree the volume was filled from,
// but for the compressed files, which are reported and skipped.
#include <gtest/gtest.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tools/brelvaro-ntfs/Commands.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;

namespace {
struct Geometry {
    int clusterSize;
    int sectorSize;
};

void PrintTo(const Geometry& geometry, std::ostream* out)
{
    *out << geometry.clusterSize << "-byte clusters, " << geometry.sectorSize << "-byte sectors";
}

class FixtureExportTest : public ::testing::TestWithParam<Geometry> {};

TEST_P(FixtureExportTest, TheWholeVolumeEqualsItsSourceTree)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = ntfsFixture(GetParam().clusterSize, GetParam().sectorSize);
    tooltest::TempDir target;
    tooltest::ToolRun run = tooltest::runInProcess({"export", fixture.image, "/", target.path()});

    // Compressed files come out as they went in.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    CommandResult compared = runCommand("diff -r " + shellQuoted(fixture.source.string()) + " "
                                        + shellQuoted(target.path().string()));
    EXPECT_EQ(compared.output, "");
}

INSTANTIATE_TEST_SUITE_P(Geometries, FixtureExportTest,
                         ::testing::Values(Geometry{512, 512}, Geometry{4096, 512}, Geometry{65536, 512},
                                           Geometry{4096, 4096}),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                             return "cluster" + std::to_string(info.param.clusterSize) + "_sector"
                                 + std::to_string(info.param.sectorSize);
                         });
} // namespace
