// Links through brelvaro-ntfs: ln -s on the command line and in batch, ls -l
// showing targets, import turning host links and hard-linked files into
// links and names of one record, and export turning them back.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
namespace fs = std::filesystem;
using tooltest::runBinary;

// lstat does not follow links, so for a symbolic link this is the inode of the link itself. When
// the call fails, the test is marked as failed and the zeroed structure yields 0.
ino_t inodeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// GoogleTest builds a new fixture object for each test, so links made by one test are not there
// for the next.
class LinkCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        writetest::makeFreshVolume(image, 4096, 64 * 1048576ull);
    }
    // It must stay declared before image, whose initializer uses it; members are initialized in
    // the order of their declaration.
    tooltest::TempDir dir;
    fs::path image = dir / "links.img";
};

TEST_F(LinkCommandsTest, LnMakesLinksThatLsShows)
{
    ASSERT_EQ(runBinary({"mkdir", image.string(), "/d"}).status, 0);
    // With /dev/null as standard input, put creates an empty file.
    ASSERT_EQ(runBinary({"put", image.string(), "/d/datei"}, " </dev/null").status, 0);
    ASSERT_EQ(runBinary({"ln", "-s", image.string(), "datei", "/d/relativ"}).status, 0);
    // Here -s follows the image, so the option has no fixed place. The destination is an existing
    // directory, so the link goes inside it under the last part of its target, /d/hostname.
    ASSERT_EQ(runBinary({"ln", image.string(), "-s", "/etc/hostname", "/d"}).status, 0);
    // Batch lines leave out the image, which is given once to batch itself. The second line has no
    // -s and so makes a further name for the same file.
    tooltest::writeFile(dir / "zeilen", "ln -s ../d/datei /oben\nln /d/datei /hart\n");
    tooltest::CommandResult batch = runBinary({"batch", image.string()}, " <" + tooltest::shellQuoted((dir / "zeilen").string()));
    ASSERT_EQ(batch.status, 0) << batch.err;
    tooltest::CommandResult listed = runBinary({"ls", "-l", image.string(), "/d"});
    // The size shown for a link is the length of its target: "datei" has 5 characters.
    EXPECT_NE(listed.out.find("Link               5  "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  relativ -> datei\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  hostname -> /etc/hostname\n"), std::string::npos) << listed.out;
    EXPECT_NE(runBinary({"ls", "-l", image.string(), "/"}).out.find("  oben -> ../d/datei\n"), std::string::npos);
    // The name is already taken by the file, so ln must fail with status 1 and leave it alone.
    EXPECT_EQ(runBinary({"ln", "-s", image.string(), "x", "/d/datei"}).status, 1);
    writetest::expectPeersFindNothing(image);

    // The checks through the library start after the commands have ended. Equal results from
    // lookup mean that both names lead to one record, which is what makes /hart a hard link.
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    EXPECT_EQ(volume.lookup("/hart"), volume.lookup("/d/datei"));
    EXPECT_EQ(volume.linkTarget(volume.lookup("/oben")), "../d/datei");
}

TEST_F(LinkCommandsTest, ImportAndExportKeepBothKindsOfLinks)
{
    const fs::path tree = dir / "baum";
    fs::create_directories(tree / "lib/sub");
    tooltest::writeFile(tree / "lib/libx.so.1.2", "elf\n");
    fs::create_symlink("libx.so.1.2", tree / "lib/libx.so.1");
    fs::create_symlink("/usr/lib/os-release", tree / "absolut");
    fs::create_symlink("lib/sub", tree / "ordner");
    // The target does not exist, so import and export have to carry the link text over without
    // resolving it.
    fs::create_symlink("fehlt", tree / "lib/ins-leere");
    tooltest::writeFile(tree / "eins", "geteilt\n");
    // After the two calls one inode has three names in two directories, hence the link count of 3
    // expected after the import.
    ASSERT_EQ(::link((tree / "eins").c_str(), (tree / "lib/sub/zwei").c_str()), 0);
    ASSERT_EQ(::link((tree / "eins").c_str(), (tree / "drei").c_str()), 0);

    tooltest::CommandResult imported = runBinary({"import", image.string(), tree.string(), "/kopie"});
    EXPECT_EQ(imported.status, 0) << imported.err;
    {
        // The inner block destroys this volume before later commands open the same image.
        NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
        const std::uint64_t one = volume.lookup("/kopie/eins");
        EXPECT_EQ(volume.lookup("/kopie/lib/sub/zwei"), one);
        EXPECT_EQ(volume.lookup("/kopie/drei"), one);
        EXPECT_EQ(volume.info(one).linkCount, 3);
        EXPECT_EQ(volume.linkTarget(volume.lookup("/kopie/absolut")), "/usr/lib/os-release");
        EXPECT_EQ(volume.linkTarget(volume.lookup("/kopie/lib/libx.so.1")), "libx.so.1.2");
        EXPECT_TRUE(volume.info(volume.lookup("/kopie/ordner")).isDirectory) << "a link to a directory is one";
    }
    writetest::expectPeersFindNothing(image);

    const fs::path out = dir / "aus";
    tooltest::CommandResult exported = runBinary({"export", image.string(), "/kopie", out.string()});
    EXPECT_EQ(exported.status, 0) << exported.err;
    // With --no-dereference diff compares symbolic links by their target text. It does not tell
    // whether two names share an inode, so that is checked separately below.
    EXPECT_EQ(tooltest::runCommand("diff -r --no-dereference " + tooltest::shellQuoted(tree.string()) + " " + tooltest::shellQuoted(out.string()))
                  .status,
              0);
    for (const char* link : {"lib/libx.so.1", "absolut", "ordner", "lib/ins-leere"})
        EXPECT_EQ(fs::read_symlink(out / link), fs::read_symlink(tree / link)) << link;
    EXPECT_EQ(inodeOf(out / "eins"), inodeOf(out / "lib/sub/zwei"));
    EXPECT_EQ(inodeOf(out / "eins"), inodeOf(out / "drei"));
    // A file of its own must keep its own inode; this rules out an export that joins unrelated
    // files.
    EXPECT_NE(inodeOf(out / "eins"), inodeOf(out / "lib/libx.so.1.2"));
}
} // namespace
