// Names through the kernel: rename rules, case-blind names, directories,
// and the kinds of entries the volume refuses.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/RunCommand.h"
#include "tests/fuse/FuseVolumeTest.h"

namespace {
using FuseNamesTest = FuseVolumeTest;

// The bytes carry no terminator, so a file's size equals the number of characters for plain ASCII
// text.
std::vector<std::uint8_t> text(const std::string& value) { return { value.begin(), value.end() }; }

// Any lstat failure counts as absent, not only ENOENT, and a link would be examined itself rather
// than followed.
bool present(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

TEST_F(FuseNamesTest, RenameOverAFileReplacesItAndOverAFullDirectoryFails)
{
    writeFile(*this / "a", text("A"));
    writeFile(*this / "b", text("B"));
    ASSERT_EQ(errnoOf(::rename((*this / "a").c_str(), (*this / "b").c_str())), 0);
    EXPECT_FALSE(present(*this / "a"));
    EXPECT_EQ(readFile(*this / "b"), text("A"));

    // Only the content of the target matters for ENOTEMPTY. The child in the source is there to
    // show that the refused rename moved nothing on either side.
    std::filesystem::create_directories(*this / "from" / "inner");
    std::filesystem::create_directories(*this / "to" / "kept");
    EXPECT_EQ(errnoOf(::rename((*this / "from").c_str(), (*this / "to").c_str())), ENOTEMPTY);
    EXPECT_TRUE(present(*this / "from" / "inner"));
    EXPECT_TRUE(present(*this / "to" / "kept"));
    unmountAndCheck();
}

TEST_F(FuseNamesTest, RenameFlags)
{
    writeFile(*this / "a", text("A"));
    writeFile(*this / "b", text("B"));
    struct Case {
        const char* to;
        unsigned flags;
        int error;
    };
    // The order matters: the first two cases must fail and leave "a" in place, because the third
    // moves it to the free name "c". Afterwards "b" still holds "B" and "c" holds "A".
    const Case cases[] = {
        { "b", RENAME_NOREPLACE, EEXIST },
        { "b", RENAME_EXCHANGE, EINVAL },
        { "c", RENAME_NOREPLACE, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(errnoOf(::renameat2(AT_FDCWD, (*this / "a").c_str(), AT_FDCWD, (*this / c.to).c_str(), c.flags)),
                  c.error);
    }
    EXPECT_EQ(readFile(*this / "b"), text("B"));
    EXPECT_EQ(readFile(*this / "c"), text("A"));
}

TEST_F(FuseNamesTest, NamesIgnoreCaseAndKeepTheStoredSpelling)
{
    writeFile(*this / "README.txt", text("x"));
    struct stat stored {}, other {};
    ASSERT_EQ(::stat((*this / "README.txt").c_str(), &stored), 0);
    ASSERT_EQ(::stat((*this / "readme.TXT").c_str(), &other), 0);
    // Equal inode numbers prove that both spellings reach one entry, not two files that happen to
    // look alike.
    EXPECT_EQ(stored.st_ino, other.st_ino);

    // A third spelling removes the file. The two looked up earlier may still be cached by the
    // kernel, so both are checked for a stale answer.
    ASSERT_EQ(errnoOf(::unlink((*this / "Readme.Txt").c_str())), 0);
    EXPECT_FALSE(present(*this / "README.txt"));
    EXPECT_FALSE(present(*this / "readme.TXT"));
    // Counts the entries from begin to end; the iterator leaves out dot and dot-dot, so an empty
    // volume gives 0.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mounted().path()), {}), 0);

    // Both spellings name one file, and a rename from one to the other
    // changes the case of the stored name.
    writeFile(*this / "name", text("y"));
    ASSERT_EQ(errnoOf(::rename((*this / "name").c_str(), (*this / "NAME").c_str())), 0);
    // A result of 0 is not proof enough, since rename between two names of the same file may
    // succeed without doing anything. The listing shows the stored spelling. Reading the first
    // entry relies on the directory holding just this one file.
    EXPECT_EQ(std::filesystem::directory_iterator(mounted().path())->path().filename(), "NAME");
    EXPECT_EQ(readFile(*this / "name"), text("y"));
    unmountAndCheck();
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes lists comparable. The comparison is by
    // byte, with capitals before small letters: "CaseDir" comes before "casetest.TXT".
    std::sort(names.begin(), names.end());
    return names;
}

// The exit status of Python's os.rename, the way scripts rename.
int pythonRename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // The paths travel as arguments and not inside the script text, so only the shell quoting has
    // to cope with odd characters. A failed os.rename raises an exception, which makes Python exit
    // with a nonzero status.
    return runCommand("python3 -c 'import os,sys; os.rename(sys.argv[1], sys.argv[2])' " + shellQuoted(from.string())
                      + " " + shellQuoted(to.string()))
        .exitStatus;
}

void dropCaches()
{
    ::sync();
    // Linux drops only clean cache entries, hence the sync before this. Writing 3 covers file
    // pages as well as cached names and inodes. The stream is a temporary, so it is flushed and
    // closed at the end of the statement.
    std::ofstream("/proc/sys/vm/drop_caches") << "3";
}

TEST_F(FuseNamesTest, RenamesThatChangeOnlyTheCaseReachTheVolume)
{
    writeFile(*this / "casetest.txt", text("file"));
    std::filesystem::create_directory(*this / "casedir");
    writeFile(*this / "casedir" / "child.txt", text("child"));
    // Looked up under both spellings before, as a file manager would.
    struct stat status {};
    ASSERT_EQ(::stat((*this / "CASETEST.TXT").c_str(), &status), 0);
    ASSERT_EQ(::stat((*this / "CaseDir" / "Child.txt").c_str(), &status), 0);

    ASSERT_EQ(pythonRename(*this / "casetest.txt", *this / "CaseTest.txt"), 0);
    ASSERT_EQ(pythonRename(*this / "casedir", *this / "CaseDir"), 0);
    const std::vector<std::string> expected = { "CaseDir", "CaseTest.txt" };
    EXPECT_EQ(namesIn(mounted().path()), expected);
    EXPECT_EQ(readFile(*this / "CaseDir" / "child.txt"), text("child"));
    EXPECT_EQ(readFile(*this / "casetest.txt"), text("file"));

    // From one spelling that is not the stored name to another, and from such
    // a spelling onto the stored name, which changes nothing.
    ASSERT_EQ(errnoOf(::rename((*this / "CASETEST.TXT").c_str(), (*this / "casetest.TXT").c_str())), 0);
    EXPECT_EQ(errnoOf(::rename((*this / "CASETEST.txt").c_str(), (*this / "casetest.TXT").c_str())), 0);
    const std::vector<std::string> afterMove = { "CaseDir", "casetest.TXT" };
    EXPECT_EQ(namesIn(mounted().path()), afterMove);

    // Only root may write to drop_caches. With the cached names gone, the listing has to be
    // fetched again and cannot simply repeat what the kernel remembered from the renames.
    if (::geteuid() == 0) {
        dropCaches();
        EXPECT_EQ(namesIn(mounted().path()), afterMove);
        EXPECT_EQ(namesIn(*this / "casedir"), std::vector<std::string>{ "child.txt" });
    }
    // A fresh mount shows that the new spellings were stored on the volume and did not live only
    // in the running mount.
    remount();
    EXPECT_EQ(namesIn(mounted().path()), afterMove);
    EXPECT_EQ(readFile(*this / "CaseDir" / "child.txt"), text("child"));
    EXPECT_EQ(readFile(*this / "casetest.txt"), text("file"));
    unmountAndCheck();
}

TEST_F(FuseNamesTest, ADirectoryInUseStaysUsableThroughRenamesOfItsCase)
{
    std::filesystem::create_directory(*this / "Folder");
    writeFile(*this / "Folder" / "inside", text("x"));
    // The open descriptor keeps the kernel's directory object alive across the renames below, so a
    // later lookup through it shows whether that object is still valid.
    int held = ::open((*this / "Folder").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // Onto its own stored name under another spelling: refused, so that the
    // directory the kernel knows is not taken for a replaced one.
    EXPECT_EQ(errnoOf(::rename((*this / "FOLDER").c_str(), (*this / "Folder").c_str())), EEXIST);
    ASSERT_EQ(errnoOf(::rename((*this / "Folder").c_str(), (*this / "folder").c_str())), 0);
    // The source is spelled in a third way: the stored name is "folder" at this point, and the
    // rename has to find it through "FOLDER".
    ASSERT_EQ(errnoOf(::rename((*this / "FOLDER").c_str(), (*this / "Folder").c_str())), 0);
    struct stat status {};
    // Looks up relative to the descriptor, not by path. If the kernel had taken the directory for
    // removed, this would fail even though the path still worked.
    EXPECT_EQ(::fstatat(held, "inside", &status, 0), 0);
    EXPECT_EQ(readFile(*this / "folder" / "inside"), text("x"));
    writeFile(*this / "FOLDER" / "new", text("y"));
    EXPECT_EQ(namesIn(*this / "Folder"), (std::vector<std::string>{ "inside", "new" }));
    EXPECT_EQ(namesIn(mounted().path()), std::vector<std::string>{ "Folder" });
    ::close(held);
    unmountAndCheck();
}

TEST_F(FuseNamesTest, AFileChangedUnderOneSpellingReadsTheSameUnderTheOther)
{
    writeFile(*this / "shared.txt", text("first"));
    // Reading under both spellings first gives each a chance to be cached, so the write that
    // follows would expose old content or an old size.
    EXPECT_EQ(readFile(*this / "shared.txt"), text("first"));
    EXPECT_EQ(readFile(*this / "SHARED.TXT"), text("first"));
    writeFile(*this / "SHARED.TXT", text("second, longer"));
    EXPECT_EQ(readFile(*this / "shared.txt"), text("second, longer"));
    struct stat status {};
    ASSERT_EQ(::stat((*this / "shared.txt").c_str(), &status), 0);
    // "second, longer" has 14 bytes against the 5 of "first", so an outdated size would be noticed
    // here.
    EXPECT_EQ(status.st_size, 14);
    EXPECT_EQ(readFile(*this / "SHARED.TXT"), text("second, longer"));
    // Now the file shrinks from 14 to 5 bytes. A size left over under the other spelling would
    // show as extra bytes after "third".
    writeFile(*this / "shared.txt", text("third"));
    EXPECT_EQ(readFile(*this / "SHARED.TXT"), text("third"));
    EXPECT_EQ(readFile(*this / "Shared.Txt"), text("third"));
    // Overwritten in place, through a handle that stays open.
    int fd = ::open((*this / "SHARED.TXT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The length stays 5, so no change of size can hint at the new content: "third" becomes
    // "THird", and the next write makes it "tHird".
    ASSERT_EQ(::pwrite(fd, "TH", 2, 0), 2);
    EXPECT_EQ(readFile(*this / "shared.txt"), text("THird"));
    ASSERT_EQ(::pwrite(fd, "t", 1, 0), 1);
    EXPECT_EQ(readFile(*this / "SHARED.TXT"), text("tHird"));
    ::close(fd);
    ASSERT_EQ(errnoOf(::truncate((*this / "SHARED.txt").c_str(), 2)), 0);
    EXPECT_EQ(readFile(*this / "shared.txt"), text("tH"));
    ASSERT_EQ(errnoOf(::unlink((*this / "Shared.TXT").c_str())), 0);
    EXPECT_FALSE(present(*this / "shared.txt"));
    unmountAndCheck();
}

TEST_F(FuseNamesTest, DirectoriesAreMadeAndRemovedByTheRightCalls)
{
    ASSERT_EQ(errnoOf(::mkdir((*this / "d").c_str(), 0755)), 0);
    // "D" names the existing "d", so it must be refused and not become a second directory.
    EXPECT_EQ(errnoOf(::mkdir((*this / "D").c_str(), 0755)), EEXIST);
    writeFile(*this / "d" / "f", text("f"));
    EXPECT_EQ(errnoOf(::rmdir((*this / "d").c_str())), ENOTEMPTY);
    // Linux answers EISDIR for unlink on a directory. The checks up to here must all fail, so that
    // "d" and "f" still exist for the real removals, which go from the inside out.
    EXPECT_EQ(errnoOf(::unlink((*this / "d").c_str())), EISDIR);
    EXPECT_EQ(errnoOf(::rmdir((*this / "d" / "f").c_str())), ENOTDIR);
    ASSERT_EQ(errnoOf(::unlink((*this / "d" / "f").c_str())), 0);
    ASSERT_EQ(errnoOf(::rmdir((*this / "d").c_str())), 0);
    EXPECT_FALSE(present(*this / "d"));
    unmountAndCheck();
}

// Names of 256 to 1,024 bytes reach the volume (the kernel refuses longer
// ones itself); 255 UTF-16 units is the most an entry holds.
TEST_F(FuseNamesTest, EveryCallAnswersNamesLongerThan255UnitsAsTooLong)
{
    writeFile(*this / "kurz", text("k"));
    ASSERT_EQ(errnoOf(::mkdir((*this / "d").c_str(), 0755)), 0);
    // One unit over the limit of 255, in plain ASCII so that bytes and units are the same number.
    const std::string tooLong(256, 'n');
    // 254 letters and one character outside the basic plane: 256 units in 258 bytes.
    const std::string tooLongWithPair = std::string(254, 'p') + "\U0001F600";
    const std::filesystem::path longPath = *this / tooLong;
    struct Case {
        const char* what;
        std::function<long()> call;
    };
    // Several calls name something that does not exist, so the length must be judged before
    // existence, or they would answer ENOENT. The lambdas capture by reference and run only while
    // this test's variables are alive.
    const Case cases[] = {
        { "create", [&] { return long(::open(longPath.c_str(), O_CREAT | O_WRONLY, 0644)); } },
        { "create with pair", [&] { return long(::open((*this / tooLongWithPair).c_str(), O_CREAT | O_WRONLY, 0644)); } },
        { "mkdir", [&] { return long(::mkdir(longPath.c_str(), 0755)); } },
        { "rename to", [&] { return long(::rename((*this / "kurz").c_str(), (*this / "d" / tooLong).c_str())); } },
        { "rename from", [&] { return long(::rename(longPath.c_str(), (*this / "neu").c_str())); } },
        { "truncate", [&] { return long(::truncate(longPath.c_str(), 0)); } },
        { "unlink", [&] { return long(::unlink(longPath.c_str())); } },
        { "rmdir", [&] { return long(::rmdir(longPath.c_str())); } },
        { "stat", [&] { struct stat status {}; return long(::stat(longPath.c_str(), &status)); } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(errnoOf(c.call()), ENAMETOOLONG) << c.what;
    EXPECT_EQ(readFile(*this / "kurz"), text("k"));
    // Exactly 255 units must still work, which pins the limit from the other side.
    writeFile(*this / std::string(255, 'n'), text("255"));
    EXPECT_EQ(readFile(*this / std::string(255, 'n')), text("255"));
    unmountAndCheck();
}

TEST_F(FuseNamesTest, SpecialFilesAreRefused)
{
    writeFile(*this / "file", text("f"));
    char target[16];
    // EINVAL is the standard answer for a file that is not a symbolic link.
    EXPECT_EQ(errnoOf(::readlink((*this / "file").c_str(), target, sizeof target)), EINVAL);
    EXPECT_EQ(errnoOf(::mkfifo((*this / "fifo").c_str(), 0644)), ENOTSUP);
    // Only "file" is left, so the refused fifo left no entry behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mounted().path()), {}), 1);
}
} // namespace
