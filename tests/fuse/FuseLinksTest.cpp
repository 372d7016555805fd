// Hard and symbolic links through the kernel: ln, ln -s, readlink, rm of
// one name, rename of one name, and cp -a, rsync, tar and git with trees
// that hold both kinds, read back by ntfs-3g.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/ReparsePoint.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fuse/FuseVolumeTest.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using FuseLinksTest = FuseVolumeTest;

// Drives link calls and ordinary copying tools against a mounted volume, then checks what the
// names report. Most tests build a tree, compare inode numbers, link counts, targets and contents
// through the live mount, and finish with unmountAndCheck. Several then mount the same image
// read-only through ScopedMount, so a second driver has to agree with what was written. One test
// goes the other way: it unmounts, edits link records through the engine, and remounts to see how
// they are shown. The image has one user at a time, so the unmount comes before any other access
// to it.
std::vector<std::uint8_t> text(const std::string& value) { return { value.begin(), value.end() }; }

// Runs command through the shell; on failure the message holds what it wrote.
testing::AssertionResult succeeds(const std::string& command)
{
    // The parentheses make the redirection cover a whole chain. In "tar ... && mkdir ... && tar
    // ..." a bare 2>&1 would catch only the last command's errors, and a failure of the first
    // would leave the message empty.
    const CommandResult result = runCommand("(" + command + ") 2>&1");
    if (result.exitStatus == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << command << " ended with " << result.exitStatus << ":\n" << result.output;
}

// Uses lstat, so a symbolic link is described itself and not what it leads to; the S_ISLNK and
// st_size checks depend on that. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value. The zeroed struct keeps the result defined when the call fails.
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
    // Written through one name and read through the other: both names must reach the same data,
    // not a copy made when the link was created.
    writeFile(*this / "d/b", text("zwei"));
    EXPECT_EQ(readFile(*this / "a"), text("zwei"));

    // A directory may not get a second name, so this is refused with EPERM.
    EXPECT_EQ(errnoOf(::link((*this / "d").c_str(), (*this / "e").c_str())), EPERM);
    // Names are looked up without regard to case, so "D" collides with the directory "d" although
    // the spelling differs.
    EXPECT_EQ(errnoOf(::link((*this / "a").c_str(), (*this / "D").c_str())), EEXIST);
    // Moves one of the two names to another directory, then removes the other. The count falls
    // from 2 to 1 and the data must survive under the name that is left.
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
    // "one" will get two more names, sub/two and three, so its inode counts 3. "lone" stays apart,
    // to show that the copy does not join files that were separate.
    writeFile(source / "tree/one", patternBytes(5000, 1));
    writeFile(source / "tree/lone", text("allein"));
    ASSERT_EQ(::link((source / "tree/one").c_str(), (source / "tree/sub/two").c_str()), 0);
    ASSERT_EQ(::link((source / "tree/one").c_str(), (source / "tree/three").c_str()), 0);
    const std::string copy = (*this / "copy").string();
    ASSERT_TRUE(succeeds("cp -a " + shellQuoted((source / "tree").string()) + " " + shellQuoted(copy)));
    // diff compares contents only and would also pass if each hard link had become a file of its
    // own. The inode and count checks below cover that.
    EXPECT_TRUE(succeeds("diff -r " + shellQuoted((source / "tree").string()) + " " + shellQuoted(copy)));
    EXPECT_EQ(statOf(*this / "copy/one").st_ino, statOf(*this / "copy/sub/two").st_ino);
    EXPECT_EQ(statOf(*this / "copy/one").st_ino, statOf(*this / "copy/three").st_ino);
    EXPECT_EQ(statOf(*this / "copy/one").st_nlink, 3u);
    EXPECT_NE(statOf(*this / "copy/one").st_ino, statOf(*this / "copy/lone").st_ino);
    ASSERT_EQ(errnoOf(::unlink((*this / "copy/one").c_str())), 0);
    EXPECT_EQ(statOf(*this / "copy/three").st_nlink, 2u);
    unmountAndCheck();

    // Possible only now that the volume is unmounted. After "one" was removed, the other driver
    // must find two names on one inode and no trace of the third.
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
    // tar -C needs an existing directory, so the target of the last command is made beforehand.
    std::filesystem::create_directories(host / "out");
    // Each command feeds the next: pack on the host, unpack onto the volume, pack again from the
    // volume, unpack on the host. The third step keeps the link only if the mount reports a shared
    // inode and a count above 1, as tar recognises hard links by these.
    for (const std::string& command :
         {"tar -C " + shellQuoted((host / "in").string()) + " -cf " + archive + " tree",
          "tar -C " + mount + " -xf " + archive, "tar -C " + mount + " -cf " + back + " tree",
          "tar -C " + shellQuoted((host / "out").string()) + " -xf " + back})
        ASSERT_TRUE(succeeds(command));
    EXPECT_EQ(statOf(*this / "tree/one").st_ino, statOf(*this / "tree/sub/two").st_ino);
    EXPECT_EQ(statOf(host / "out/tree/one").st_ino, statOf(host / "out/tree/sub/two").st_ino);
    EXPECT_EQ(readFile(host / "out/tree/sub/two"), patternBytes(3000, 2));
    unmountAndCheck();
}

// Returns the stored target without following it. An error does not throw but comes back as its
// message in parentheses, so a failed comparison shows the cause.
std::string linkTarget(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    return error ? "(" + error.message() + ")" : target.string();
}

std::string quoted(const std::filesystem::path& path) { return shellQuoted(path.string()); }

TEST_F(FuseLinksTest, SymbolicLinksReadBackAsGiven)
{
    writeFile(*this / "ziel", text("inhalt"));
    // Comes before the links, as most of them are created inside a or a/b.
    std::filesystem::create_directories(*this / "a/b");
    // Longer than the link's record holds: its reparse point goes to a cluster.
    const std::string longTarget = "/" + std::string(3000, 'l') + "/ende";
    struct Case {
        const char* name;
        const char* target;
        bool existsOnVolume;
    } cases[] = {
        {"a/lang", longTarget.c_str(), false},
        {"a/b/hoch", "../../ziel", true},
        {"a/ordner", "b", true},
        {"a/b/fehlt", "gibt/es/nicht", false},
        {"absolut", "/usr/lib/os-release", false},
        {"wurzel", "/", false},
        {"a/b/umlaute", "../../Grüße/Straße", false},
    };
    for (const Case& c : cases) {
        // symlink takes the target as plain text, so targets that lead nowhere must be accepted as
        // well.
        ASSERT_EQ(errnoOf(::symlink(c.target, (*this / c.name).c_str())), 0) << c.name;
        struct stat status = statOf(*this / c.name);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.name;
        // The size is the target's length in bytes, not characters: "../../Grüße/Straße" has 18
        // characters but 21 bytes in UTF-8, as ü and both ß take two each. The long target gives 1
        // + 3000 + 5 = 3006.
        EXPECT_EQ(status.st_size, off_t(std::string(c.target).size())) << c.name;
        EXPECT_EQ(linkTarget(*this / c.name), c.target);
    }
    // Resolved from the link's own directory: two steps up from a/b is the root, where "ziel"
    // lies.
    EXPECT_EQ(readFile(*this / "a/b/hoch"), text("inhalt"));
    // Again the same name in another case, this time with a symbolic link as the newcomer.
    EXPECT_EQ(errnoOf(::symlink("x", (*this / "ZIEL").c_str())), EEXIST);
    std::filesystem::directory_entry listed(*this / "a/ordner");
    EXPECT_TRUE(listed.is_symlink());
    const CommandResult listing = runCommand("ls -l " + quoted(mounted().path() / "a"));
    EXPECT_NE(listing.output.find("ordner -> b"), std::string::npos) << listing.output;

    // Renamed and moved, a link keeps its target; removed, it takes nothing else with it.
    ASSERT_EQ(errnoOf(::rename((*this / "a/b/hoch").c_str(), (*this / "a/b/rauf").c_str())), 0);
    // Moved to the root, "b" no longer leads to a/b. The text must stay "b" all the same, as a
    // rename does not adjust relative targets.
    ASSERT_EQ(errnoOf(::rename((*this / "a/ordner").c_str(), (*this / "ordner").c_str())), 0);
    EXPECT_EQ(linkTarget(*this / "a/b/rauf"), "../../ziel");
    EXPECT_EQ(linkTarget(*this / "ordner"), "b");
    ASSERT_EQ(errnoOf(::unlink((*this / "a/b/fehlt").c_str())), 0);
    // symlink_status looks at the name itself. A plain exists would follow the link and be false
    // even if it were still there, because its target never existed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(*this / "a/b/fehlt")));
    unmountAndCheck();

    ScopedMount peer(image(), "ro");
    EXPECT_EQ(linkTarget(peer / "a/b/rauf"), "../../ziel");
    EXPECT_EQ(readFile(peer / "a/b/rauf"), text("inhalt"));
}

TEST_F(FuseLinksTest, NamesAddedAndRemovedChangeTheFilesChangeTime)
{
    writeFile(*this / "a", text("eins"));
    const struct stat before = statOf(*this / "a");
    // The comparison below is strict, so the pause has to be longer than the step of a coarse
    // clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(errnoOf(::link((*this / "a").c_str(), (*this / "b").c_str())), 0);
    const struct stat linked = statOf(*this / "a");
    // Seconds and nanoseconds are joined into one number. From 10.990 s to 11.010 s the nanosecond
    // part alone falls from 990000000 to 10000000, though time moved on.
    EXPECT_GT(linked.st_ctim.tv_sec * 1000000000L + linked.st_ctim.tv_nsec,
              before.st_ctim.tv_sec * 1000000000L + before.st_ctim.tv_nsec);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(errnoOf(::unlink((*this / "a").c_str())), 0);
    // Read through "b", as "a" is gone; both names stand for the same inode, so its times are
    // comparable with those taken before.
    const struct stat unlinked = statOf(*this / "b");
    EXPECT_GT(unlinked.st_ctim.tv_sec * 1000000000L + unlinked.st_ctim.tv_nsec,
              linked.st_ctim.tv_sec * 1000000000L + linked.st_ctim.tv_nsec);
    // Adding and removing names does not touch the content, so the modification time stays,
    // compared here in whole seconds.
    EXPECT_EQ(unlinked.st_mtim.tv_sec, before.st_mtim.tv_sec);
    unmountAndCheck();
}

// A host tree with what library trees hold: versioned files behind a chain
// of relative links, a link into a subdirectory, an absolute link, hard
// links, a nested directory, and links to directories.
void makeLinkedTree(const std::filesystem::path& tree)
{
    // The ASSERTs here need a function returning void, and a failure ends only this function, not
    // the test that called it.
    std::filesystem::create_directories(tree / "lib/plugins/extra");
    writeFile(tree / "lib/libfoo.so.1.2.3", patternBytes(6000, 11));
    ASSERT_EQ(::symlink("libfoo.so.1.2.3", (tree / "lib/libfoo.so.1").c_str()), 0);
    // Two hops to the file: libfoo.so leads to libfoo.so.1, and that to libfoo.so.1.2.3. A copy
    // must keep both links and not shorten the chain.
    ASSERT_EQ(::symlink("libfoo.so.1", (tree / "lib/libfoo.so").c_str()), 0);
    writeFile(tree / "lib/libbar.so.2.0.1", patternBytes(4500, 12));
    ASSERT_EQ(::symlink("libbar.so.2.0.1", (tree / "lib/libbar.so.2").c_str()), 0);
    ASSERT_EQ(::link((tree / "lib/libbar.so.2.0.1").c_str(), (tree / "lib/libbar-compat.so.2.0.1").c_str()), 0);
    writeFile(tree / "lib/plugins/extra/libplug.so.0.9", patternBytes(3000, 13));
    ASSERT_EQ(::symlink("plugins/extra/libplug.so.0.9", (tree / "lib/libplug.so").c_str()), 0);
    ASSERT_EQ(::symlink("/usr/lib/os-release", (tree / "lib/os-release").c_str()), 0);
    std::filesystem::create_directories(tree / "share/doc");
    writeFile(tree / "share/doc/README", patternBytes(7000, 3));
    // With the next line this gives one inode three names in three directories. The later check
    // for a count of 2 after LIESMICH is removed rests on this.
    ASSERT_EQ(::link((tree / "share/doc/README").c_str(), (tree / "lib/README").c_str()), 0);
    ASSERT_EQ(::link((tree / "share/doc/README").c_str(), (tree / "LIESMICH").c_str()), 0);
    ASSERT_EQ(::symlink("../share/doc/README", (tree / "lib/readme-link").c_str()), 0);
    ASSERT_EQ(::symlink("share/doc", (tree / "doc").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/os-release", (tree / "os-release").c_str()), 0);
    // Leads nowhere on purpose: a tool or driver that resolves targets while copying would fail on
    // it.
    ASSERT_EQ(::symlink("nirgends", (tree / "lib/dangling").c_str()), 0);
}

// Every name of the copy is what it is in the source: the same kind, the
// same target, the same content; names sharing an inode there share one here.
void expectSameTree(const std::filesystem::path& source, const std::filesystem::path& copy)
{
    // Without --no-dereference diff would follow the links, fail on the dangling one and compare
    // files outside the tree for the absolute ones.
    EXPECT_TRUE(succeeds("diff -r --no-dereference " + quoted(source) + " " + quoted(copy)));
    std::map<ino_t, ino_t> inodes;
    // The iterator does not descend into links to directories, so "doc" is visited as one link and
    // its files are not seen twice.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        const std::filesystem::path relative = entry.path().lexically_relative(source);
        struct stat from = statOf(entry.path()), to = statOf(copy / relative);
        EXPECT_EQ(from.st_mode & S_IFMT, to.st_mode & S_IFMT) << relative;
        // Directories are left out because file systems count their links differently.
        if (!S_ISDIR(from.st_mode))
            EXPECT_EQ(from.st_nlink, to.st_nlink) << relative;
        if (S_ISLNK(from.st_mode)) {
            EXPECT_EQ(linkTarget(entry.path()), linkTarget(copy / relative)) << relative;
        }
        // emplace keeps an entry that is already there, so the first name seen fixes the pair. If
        // source inode 70 was first met as 41 in the copy, each later name of 70 must show 41 too.
        // Separate files wrongly joined in the copy would raise the link count checked above.
        auto known = inodes.emplace(from.st_ino, to.st_ino);
        EXPECT_EQ(known.first->second, to.st_ino) << relative;
    }
}

TEST_F(FuseLinksTest, CopiesOfALibraryTreeKeepBothKindsOfLinks)
{
    ScopedTempDir host("brelvaro-links");
    makeLinkedTree(host / "tree");
    const std::filesystem::path mount = mounted().path();
    std::filesystem::create_directories(host / "out");
    // The order matters: the last command packs what the third unpacked on the volume. rsync needs
    // -H, as -a alone does not keep hard links, and the slash after "tree" puts its contents
    // straight into "rsync" without a "tree" level below it.
    const std::string commands[] = {
        "cp -a " + quoted(host / "tree") + " " + quoted(mount / "cp"),
        "rsync -aH " + quoted(host / "tree") + "/ " + quoted(mount / "rsync"),
        "tar -C " + quoted(host.path()) + " -cf " + quoted(host / "in.tar") + " tree && mkdir " + quoted(mount / "tar")
            + " && tar -C " + quoted(mount / "tar") + " -xf " + quoted(host / "in.tar"),
        "tar -C " + quoted(mount / "tar") + " -cf " + quoted(host / "out.tar") + " tree && tar -C "
            + quoted(host / "out") + " -xf " + quoted(host / "out.tar"),
    };
    for (const std::string& command : commands)
        ASSERT_TRUE(succeeds(command));
    for (const std::filesystem::path& copy : {mount / "cp", mount / "rsync", mount / "tar/tree", host / "out/tree"})
        expectSameTree(host / "tree", copy);
    // Comes after the comparisons, as it makes this copy differ from its source.
    ASSERT_TRUE(succeeds("rm " + quoted(mount / "cp/LIESMICH")));
    EXPECT_EQ(statOf(mount / "cp/lib/README").st_nlink, 2u);
    // A link made after its directory is a directory link; copies make
    // links in whatever order they list names.
    ASSERT_EQ(errnoOf(::symlink("../share/doc", (mount / "cp/lib/doc").c_str())), 0);
    unmountAndCheck();

    // ntfs-3g follows our relative links that lead to a name on the volume
    // of the kind the link says, and sees our hard links as one inode.
    ScopedMount peer(image(), "ro");
    EXPECT_EQ(linkTarget(peer / "cp/lib/readme-link"), "../share/doc/README");
    EXPECT_EQ(linkTarget(peer / "cp/lib/doc"), "../share/doc");
    EXPECT_EQ(readFile(peer / "cp/lib/doc/README"), patternBytes(7000, 3));
    // Only relative links whose target exists are compared, which leaves out os-release and
    // dangling. The source on the host decides which ones these are.
    for (const auto& entry : std::filesystem::directory_iterator(host / "tree/lib"))
        if (entry.is_symlink() && linkTarget(entry.path()).front() != '/' && std::filesystem::exists(entry.path()))
            EXPECT_EQ(linkTarget(peer / "rsync/lib" / entry.path().filename()), linkTarget(entry.path()))
                << entry.path();
    EXPECT_EQ(statOf(peer / "rsync/LIESMICH").st_ino, statOf(peer / "rsync/share/doc/README").st_ino);
    EXPECT_EQ(readFile(peer / "tar/tree/lib/readme-link"), patternBytes(7000, 3));
}

TEST_F(FuseLinksTest, GitCloneOfARepositoryWithLinksIsClean)
{
    ScopedTempDir host("brelvaro-links");
    makeLinkedTree(host / "repo");
    // Name, mail address and branch are passed on each call, so the commit does not depend on the
    // git settings of the machine.
    const std::string git = "git -c user.name=Test -c user.email=test@example.org -c init.defaultBranch=main ";
    ASSERT_TRUE(succeeds(git + "-C " + quoted(host / "repo") + " init -q && " + git + "-C " + quoted(host / "repo")
                         + " add -A && " + git + "-C " + quoted(host / "repo") + " commit -qm tree"));
    const std::filesystem::path clone = mounted().path() / "clone";
    // git records symbolic links by their target but knows no hard links, so only the symbolic
    // ones are checked in the clone.
    ASSERT_TRUE(succeeds(git + "clone -q " + quoted(host / "repo") + " " + quoted(clone)));
    CommandResult status = runCommand(git + "-C " + quoted(clone) + " status --porcelain");
    EXPECT_EQ(status.exitStatus, 0) << status.output;
    // Porcelain output has a line for each changed or untracked name. Empty means git reads back
    // from the mount just what it checked out.
    EXPECT_EQ(status.output, "");
    EXPECT_EQ(linkTarget(clone / "lib/readme-link"), "../share/doc/README");
    EXPECT_EQ(linkTarget(clone / "os-release"), "/etc/os-release");
    unmountAndCheck();
}

// Gives the link at path the reparse point Windows would have written.
void plantWindowsLink(NTFSVolume& volume, const std::string& path, std::uint32_t tag, std::u16string substitute,
                      std::u16string print)
{
    // The path must already be a link, since only an existing reparse point attribute is
    // exchanged; without one the record is written back as it was.
    const std::uint64_t record = volume.lookup(path);
    ReparsePoint point;
    point.tag = tag;
    point.substituteName = std::move(substitute);
    point.printName = std::move(print);
    Bytes bytes = volume.records().readRecordBytes(record);
    for (const RawAttr& raw : rawAttributes(bytes).attributes)
        if (raw.type == AttrType::reparsePoint) {
            // The new attribute is resident, so it has to fit into the record together with the
            // others.
            replaceAttribute(bytes, std::size_t(raw.offset), std::size_t(raw.length),
                             encodeResidentAttribute(AttrType::reparsePoint, "", point.encode(), 0, false));
            // The offsets were collected before the exchange, and the new attribute may have
            // another length, so none of them may be used after it.
            break;
        }
    volume.records().writeRecord(record, bytes);
}

TEST_F(FuseLinksTest, WindowsLinksLeadNowhereOffTheVolume)
{
    std::filesystem::create_directories(*this / "Users/Public");
    std::filesystem::create_directories(*this / "a/b");
    writeFile(*this / "Users/Public/datei", text("öffentlich"));
    // The target "Users" is only a placeholder: the calls make real links, whose reparse points
    // are exchanged below.
    for (const char* link : {"a/b/absolut", "Verbindung", "a/freigabe"})
        ASSERT_EQ(errnoOf(::symlink("Users", (*this / link).c_str())), 0) << link;
    // The driver must have let go of the image before the engine writes to it directly.
    ASSERT_TRUE(mounted().unmount()) << mounted().log();
    {
        // The block ends the engine's hold on the image before the volume is mounted again.
        NTFSVolume volume(std::make_shared<FileDevice>(image().string(), true));
        volume.prepareForWriting();
        plantWindowsLink(volume, "/a/b/absolut", ReparsePoint::symbolicLinkTag, u"\\??\\C:\\Users\\Public",
                         u"C:\\Users\\Public");
        plantWindowsLink(volume, "/Verbindung", ReparsePoint::mountPointTag, u"\\??\\C:\\Users\\", u"C:\\Users\\");
        plantWindowsLink(volume, "/a/freigabe", ReparsePoint::symbolicLinkTag, u"\\??\\UNC\\server\\share",
                         u"\\\\server\\share");
        volume.flush();
    }
    remount();
    // The drive path is shown relative to the link's place: from a/b it takes two steps up, from
    // the root none, and the trailing backslash is dropped. The network share has no place on the
    // volume and appears as its print name.
    struct Case {
        const char* link;
        const char* shown;
    } cases[] = {
        {"a/b/absolut", "../../Users/Public"},
        {"Verbindung", "Users"},
        {"a/freigabe", "\\\\server\\share"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(S_ISLNK(statOf(*this / c.link).st_mode)) << c.link;
        EXPECT_EQ(linkTarget(*this / c.link), c.shown);
    }
    // Followed by the kernel, they stay on the volume.
    EXPECT_EQ(readFile(*this / "a/b/absolut/datei"), text("öffentlich"));
    EXPECT_EQ(readFile(*this / "Verbindung/Public/datei"), text("öffentlich"));
    // A backslash is an ordinary character here, so the whole target is one name looked up in "a",
    // where nothing is called that.
    EXPECT_FALSE(std::filesystem::exists(*this / "a/freigabe"));
    // Removing the link must leave the directory it leads to in place.
    ASSERT_EQ(errnoOf(::unlink((*this / "Verbindung").c_str())), 0);
    EXPECT_TRUE(std::filesystem::is_directory(*this / "Users"));
    unmountAndCheck();
}
} // namespace
