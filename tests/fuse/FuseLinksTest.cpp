// Hard links through the kernel: ln, rm of one name, rename of one name and
// cp -a and tar of a tree with links, read back by ntfs-3g.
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
TEST_F(FuseLinksTest, TarKeepsLinksInAndOut)
{
    ScopedTempDir host("brelvaro-links");
    std::filesystem::create_directories(host / "in/tree/sub");
    writeFile(host / "in/tree/one", patternBytes(3000, 2));
    ASSERT_EQ(::link((host / "in/tree/one").c_str(), (host / "in/tree/sub/two").c_str()), 0);
    const std::string archive = shellQuoted((host / "in.tar").string());
    const std::string back = shellQuoted((host / "back.tar").string());
    const std::string mount = shellQuoted(mounted().path().string());
    std::filesystem::create_directories(host / "out");
    for (const std::string& command :
         {"tar -C " + shellQuoted((host / "in").string()) + " -cf " + archive + " tree",
          "tar -C " + mount + " -xf " + archive, "tar -C " + mount + " -cf " + back + " tree",
          "tar -C " + shellQuoted((host / "out").string()) + " -xf " + back})
        ASSERT_EQ(runCommand(command).exitStatus, 0) << command;
    EXPECT_EQ(statOf(*this / "tree/one").st_ino, statOf(*this / "tree/sub/two").st_ino);
    EXPECT_EQ(statOf(host / "out/tree/one").st_ino, statOf(host / "out/tree/sub/two").st_ino);
    EXPECT_EQ(readFile(host / "out/tree/sub/two"), patternBytes(3000, 2));
    unmountAndCheck();
}
} // namespace
