// NTFS volumes of 512-byte to 2 KiB clusters made by brelvaro-mkfs: the
// peers accept them, ntfs-3g and our driver read and write them in turn, and
// each finds what the other wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/BrelvaroMount.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/PeerChecks.h"

namespace {
using Contents = std::map<std::string, std::vector<std::uint8_t>>;

// Records each file's bytes in written before writing it, so that a later mount by the other
// driver can be compared with them.
void writeAll(const std::filesystem::path& root, const std::string& folder, unsigned seed, Contents& written)
{
    std::filesystem::create_directory(root / folder);
    // Enough names for index blocks, and one file over many clusters.
    for (unsigned i = 0; i < 150; ++i) {
        const std::string name = folder + "/datei-" + std::to_string(i);
        // Sizes run from 1 to 149 * 37 + 1 = 5514 bytes, from less than one cluster to 11 clusters
        // of 512 bytes. The callers' seeds, 1 and 500, lie far enough apart that the ranges seed +
        // i do not overlap.
        written[name] = patternBytes(std::size_t(i * 37 + 1), seed + i);
        writeFile(root / name, written[name]);
    }
    const std::string large = folder + "/gross";
    // The odd 123 bytes leave the last cluster partly filled: 6145 clusters at 512 bytes, 1537 at
    // 2 KiB.
    written[large] = patternBytes(3 * 1048576 + 123, seed);
    writeFile(root / large, written[large]);
}

// Looks just for the names in the map, so a file that should be gone needs a check of its own.
void expectAll(const std::filesystem::path& root, const Contents& written)
{
    for (const auto& [name, content] : written)
        EXPECT_EQ(readFile(root / name), content) << name;
}

// The parameter is the cluster size as the -c option of the mkfs tool takes it.
class SmallClusterVolume : public testing::TestWithParam<const char*> {};

TEST_P(SmallClusterVolume, PeersAndOurDriverReadAndWriteIt)
{
    SKIP_WITHOUT_FUSE();
    if (runCommand("command -v ntfs-3g && command -v ntfsresize").exitStatus != 0)
        GTEST_SKIP() << "ntfs-3g or ntfsresize is not installed";
    ScopedTempDir directory("brelvaro-small-cluster");
    const std::filesystem::path image = directory / "klein.img";
    CommandResult made = runCommand(std::string(BRELVARO_MKFS_TOOL) + " -t ntfs -F -L Klein -c " + GetParam() +
                                    " --size 64M " + shellQuoted(image.string()) + " 2>&1");
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;
    // Whatever is neither 512 nor 1K counts as 2048, so a new size in the suite's values needs a
    // case here too.
    const std::string clusterBytes = std::string(GetParam()) == "512" ? "512" : std::string(GetParam()) == "1K" ? "1024" : "2048";
    EXPECT_NE(resize.output.find("Cluster size       : " + clusterBytes + " bytes"), std::string::npos) << resize.output;
    EXPECT_TRUE(peersAndCheckerClean(image));

    // Collects the files of both drivers over the three mounts.
    Contents written;
    {
        ScopedMount peer(image);
        writeAll(peer.path(), "von-ntfs-3g", 1, written);
        // The mount must be gone before the image is checked, so a failed unmount ends the test
        // here.
        ASSERT_TRUE(peer.unmount());
    }
    EXPECT_TRUE(peersAndCheckerClean(image));
    {
        BrelvaroMount ours(image);
        expectAll(ours.path(), written);
        writeAll(ours.path(), "von-brelvaro", 500, written);
        // Our driver deletes a file that ntfs-3g made; the name leaves the map as well, or the
        // last comparison would try to read it.
        std::filesystem::remove(ours / "von-ntfs-3g" / "datei-7");
        written.erase("von-ntfs-3g/datei-7");
        ASSERT_TRUE(ours.unmount()) << ours.log();
    }
    EXPECT_TRUE(peersAndCheckerClean(image));
    resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;
    {
        // Mounted read-only, as this round just reads what both drivers left behind.
        ScopedMount peer(image, "ro");
        expectAll(peer.path(), written);
        EXPECT_FALSE(std::filesystem::exists(peer / "von-ntfs-3g" / "datei-7"));
    }
}

INSTANTIATE_TEST_SUITE_P(ClusterBytes, SmallClusterVolume, testing::Values("512", "1K", "2K"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The letter in front gives test names such as c512 and c1K.
                             return std::string("c") + info.param;
                         });
} // namespace
