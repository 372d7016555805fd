// Hard links through the kernel: ln, rm of one name, rename of one name and
// cp -a of a tree with links, read back by ntfs-3g.
#include <sys/stat.h>
#include <unistd.h>

#include "FuseVolumeTest.h"
#include "RunCommand.h"
#include "ScopedMount.h"

namespace {
using FuseLinksTest = FuseVolumeTest;

std::vector<std::uint8_t> text(const std::string& value) { return { value.begin(), value.end() }; }

struct stat statOf(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST_F(FuseLinksTest, NamesShareOneInode)
{
    writeFile(*this / "a", text("eins"));
    std::filesystem::create_directory(*this / "d");
    ASSERT_EQ(errnoOf(::link((*this / "a").c_str(), (*this / "d/b").c_str())), 0);
    EXPECT_EQ(statOf(*this / "a").st_ino, statOf(*this / "d/b").st_ino);
    EXPECT_EQ(statOf(*this / "a").st_nlink, 2u);
    writeFile(*this / "d/b", text("zwei"));
    EXPECT_EQ(readFile(*this / "a"), text("zwei"));

    EXPECT_EQ(errnoOf(::link((*this / "d").c_str(), (*this / "e").c_str())), EPERM);
    EXPECT_EQ(errnoOf(::link((*this / "a").c_str(), (*this / "D").c_str())), EEXIST);
    ASSERT_EQ(errnoOf(::rename((*this / "d/b").c_str(), (*this / "c").c_str())), 0);
    ASSERT_EQ(errnoOf(::unlink((*this / "a").c_str())), 0);
    EXPECT_EQ(statOf(*this / "c").st_nlink, 1u);
    EXPECT_EQ(readFile(*this / "c"), text("zwei"));
    unmountAndCheck();
}

TEST_F(FuseLinksTest, CopyOfATreeKeepsItsLinks)
{
    ScopedTempDir source("brelvaro-links");
    std::filesystem::create_directories(source / "tree/sub");
    writeFile(source / "tree/one", patternBytes(5000, 1));
    writeFile(source / "tree/lone", text("allein"));
    ASSERT_EQ(::link((source / "tree/one").c_str(), (source / "tree/sub/two").c_str()), 0);
    ASSERT_EQ(::link((source / "tree/one").c_str(), (source / "tree/three").c_str()), 0);
    const std::string copy = (*this / "copy").string();
    ASSERT_EQ(runCommand("cp -a " + shellQuoted((source / "tree").string()) + " " + shellQuoted(copy)).exitStatus, 0);
    EXPECT_EQ(runCommand("diff -r " + shellQuoted((source / "tree").string()) + " " + shellQuoted(copy)).exitStatus, 0);
    EXPECT_EQ(statOf(*this / "copy/one").st_ino, statOf(*this / "copy/sub/two").st_ino);
    EXPECT_EQ(statOf(*this / "copy/one").st_ino, statOf(*this / "copy/three").st_ino);
    EXPECT_EQ(statOf(*this / "copy/one").st_nlink, 3u);
    EXPECT_NE(statOf(*this / "copy/one").st_ino, statOf(*this / "copy/lone").st_ino);
    ASSERT_EQ(errnoOf(::unlink((*this / "copy/one").c_str())), 0);
    EXPECT_EQ(statOf(*this / "copy/three").st_nlink, 2u);
    unmountAndCheck();

    ScopedMount peer(image(), "ro");
    EXPECT_EQ(statOf(peer / "copy/sub/two").st_ino, statOf(peer / "copy/three").st_ino);
    EXPECT_EQ(statOf(peer / "copy/three").st_nlink, 2u);
    EXPECT_EQ(readFile(peer / "copy/three"), patternBytes(5000, 1));
    EXPECT_FALSE(std::filesystem::exists(peer / "copy/one"));
}
} // namespace
