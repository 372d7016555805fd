// Time stamps through the kernel: what a program sets last is what stat shows,
// to the 100-ns tick, with the kernel's caches dropped and after a remount;
// and a directory's times follow its entries.
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/FuseVolumeTest.h"

namespace {
using FuseTimesTest = FuseVolumeTest;

// Forgets the kernel's cached attributes, so that the next stat asks the driver.
void dropCaches()
{
    ::sync();
    // 3 drops the page cache as well as dentries and inodes. The kernel discards clean objects
    // only, hence the sync before it.
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// Uses lstat, so a symbolic link shows its own time. Throws on failure, as a function with a
// result can't use ASSERT.
timespec modificationTime(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path.string() + ": " + std::strerror(errno));
    return status.st_mtim;
}

// NTFS counts 100-ns ticks: the nanoseconds below are dropped.
timespec toTick(timespec time) { return { time.tv_sec, time.tv_nsec / 100 * 100 }; }

::testing::AssertionResult sameTime(const timespec& expected, const timespec& actual)
{
    // Exact in both fields, with no tolerance: a time one tick off fails.
    if (expected.tv_sec == actual.tv_sec && expected.tv_nsec == actual.tv_nsec)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected.tv_sec << "." << expected.tv_nsec << ", got "
                                         << actual.tv_sec << "." << actual.tv_nsec;
}

// Holds before 1970 too, because tv_nsec counts forward from tv_sec: { -1, 999999900 } is 100 ns
// before the epoch and sorts below { 0, 0 }.
bool operator<(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Sets access and modification time alike, and on a link itself rather than its target, matching
// the lstat in modificationTime.
void setModificationTime(const std::filesystem::path& path, timespec time)
{
    const timespec times[2] = { time, time };
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + path.string());
}

timespec now()
{
    timespec time {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return time;
}

// Compares each time at three stages: right after setting it, with the kernel's caches dropped,
// and after a remount, when it must come from the disk.
TEST_F(FuseTimesTest, TimesSetByProgramsReadBackToTheTick)
{
    struct Case {
        timespec set;
        timespec shown;
    };
    // NTFS counts from 1601, 11644473600 seconds before 1970. 123456789 ns become 1234567 ticks
    // and read back as 123456700; half a second before 1601 has no tick and shows as time 0 of
    // NTFS.
    const Case cases[] = {
        { { 1714979289, 123456700 }, { 1714979289, 123456700 } },   // 2024-05-06T07:08:09.1234567
        { { 1714979289, 123456789 }, { 1714979289, 123456700 } },   // below a tick: dropped
        { { 1500000000, 999999999 }, { 1500000000, 999999900 } },
        { { 0, 100 }, { 0, 100 } },
        { { -1, 999999900 }, { -1, 999999900 } },                   // 1969-12-31T23:59:59.9999999
        { { -11644473600, 0 }, { -11644473600, 0 } },               // 1601-01-01, NTFS time 0
        { { -11644473601, 500000000 }, { -11644473600, 0 } },       // before 1601: the first NTFS time
        { { 4102444800, 1 }, { 4102444800, 0 } },                   // 2100
    };
    std::filesystem::create_directory(*this / "dir");
    // Builds the path anew on each call, so it follows the current mount after remount().
    auto file = [&](std::size_t i) { return *this / ("file" + std::to_string(i)); };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Sizes run from an empty file to 700 bytes, so times are tested with and without content.
        writeFile(file(i), patternBytes(i * 100, unsigned(i)));
        const timespec times[2] = { cases[i].set, cases[i].set };
        ASSERT_EQ(::utimensat(AT_FDCWD, file(i).c_str(), times, 0), 0) << i;
        EXPECT_TRUE(sameTime(cases[i].shown, modificationTime(file(i)))) << i;
    }
    // The folder is checked once, after the remount, so its time has to have reached the disk.
    setModificationTime(*this / "dir", cases[0].set);
    dropCaches();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(sameTime(cases[i].shown, modificationTime(file(i)))) << i;
    remount();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(sameTime(cases[i].shown, modificationTime(file(i)))) << i;
    EXPECT_TRUE(sameTime(cases[0].shown, modificationTime(*this / "dir")));
    unmountAndCheck();
}

// Data written before futimens may reach the volume after it. That late work, or the close, must
// not stamp the file with the current time.
TEST_F(FuseTimesTest, TimeSetThroughTheDescriptorOutlastsTheLastClose)
{
    const timespec set { 1400000000, 123456700 };
    auto file = [&] { return *this / "large"; };
    int descriptor = ::open(file().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    std::vector<std::uint8_t> piece = patternBytes(1 << 20, 3);
    // 24 pieces of 1 MiB, enough for writing to be still under way when the time is set.
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(::write(descriptor, piece.data(), piece.size()), ssize_t(piece.size()));
    const timespec times[2] = { set, set };
    // Set after the last write and while the file is still open: from here on no program modifies
    // it, so this time has to stand.
    ASSERT_EQ(::futimens(descriptor, times), 0);
    ASSERT_EQ(::close(descriptor), 0);
    EXPECT_TRUE(sameTime(set, modificationTime(file())));
    dropCaches();
    EXPECT_TRUE(sameTime(set, modificationTime(file())));
    remount();
    EXPECT_TRUE(sameTime(set, modificationTime(file())));
    // Checks that the data arrived as well, and that the right time isn't that of a truncated
    // file.
    EXPECT_EQ(std::filesystem::file_size(file()), 24u << 20);
    unmountAndCheck();
}

// 600 bytes can lie inside the file's own record. When a longer name needs that room, the driver
// has to move the content out, which is a write no program asked for and so must not touch the
// modification time.
TEST_F(FuseTimesTest, RenameThatMovesSmallContentOutKeepsItsTime)
{
    const timespec set { 1300000000, 987654300 };
    std::filesystem::create_directory(*this / "sub");
    std::vector<std::uint8_t> content = patternBytes(600, 5);
    writeFile(*this / ".small.txt.Xa81Qz", content);
    // Timed under a temporary name and then renamed, the order in which copying tools such as
    // rsync work.
    setModificationTime(*this / ".small.txt.Xa81Qz", set);
    ASSERT_EQ(::rename((*this / ".small.txt.Xa81Qz").c_str(), (*this / "small.txt").c_str()), 0);
    EXPECT_TRUE(sameTime(set, modificationTime(*this / "small.txt")));
    // The name grows from 9 to 29 characters, at two bytes each in NTFS, and changes folder in the
    // same call.
    ASSERT_EQ(::rename((*this / "small.txt").c_str(), (*this / "sub" / "a longer name than before.txt").c_str()), 0);
    dropCaches();
    EXPECT_TRUE(sameTime(set, modificationTime(*this / "sub" / "a longer name than before.txt")));
    remount();
    EXPECT_TRUE(sameTime(set, modificationTime(*this / "sub" / "a longer name than before.txt")));
    // The move must keep the bytes too, not just the time.
    EXPECT_EQ(readFile(*this / "sub" / "a longer name than before.txt"), content);
    unmountAndCheck();
}

TEST_F(FuseTimesTest, DirectoryTimesFollowItsEntries)
{
    const std::filesystem::path one = *this / "one", other = *this / "other";
    std::filesystem::create_directory(one);
    std::filesystem::create_directory(other);
    // Source for the "rename in" step; made before the loop, whose resets of the times hide this
    // change to the folder.
    writeFile(other / "moved in", patternBytes(10, 1));
    // 500 ns are five whole ticks, so an untouched folder reads back exactly this value.
    const timespec old { 1000000000, 500 };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool otherChanges;
    };
    // The steps build on each other and can't be reordered: "file" is created, renamed and moved
    // out, while "moved in" arrives and is then unlinked, and "folder" is made and later removed.
    const Step steps[] = {
        { "create", [&] { writeFile(one / "file", patternBytes(600, 2)); }, false },
        { "mkdir", [&] { std::filesystem::create_directory(one / "folder"); }, false },
        { "rename within", [&] { std::filesystem::rename(one / "file", one / "renamed"); }, false },
        { "rename in", [&] { std::filesystem::rename(other / "moved in", one / "moved in"); }, true },
        { "rename out", [&] { std::filesystem::rename(one / "renamed", other / "renamed"); }, true },
        { "unlink", [&] { std::filesystem::remove(one / "moved in"); }, false },
        { "rmdir", [&] { std::filesystem::remove(one / "folder"); }, false },
    };
    for (const Step& step : steps) {
        // Both folders go back to the old time before each step, so a change made by an earlier
        // step can't pass for one made by this step.
        setModificationTime(one, old);
        setModificationTime(other, old);
        dropCaches();
        // Whole seconds before: the clock of the volume and the test's may round apart.
        const timespec before { now().tv_sec - 1, 0 };
        step.change();
        // "one" is touched by every step, "other" just by the two renames between the folders.
        for (const auto& [directory, changes] : { std::pair{ one, true }, std::pair{ other, step.otherChanges } }) {
            struct stat status {};
            ASSERT_EQ(::stat(directory.c_str(), &status), 0);
            if (changes) {
                // Says "not earlier than", as operator< is the one comparison defined here.
                EXPECT_FALSE(status.st_mtim < before) << step.what << " " << directory;
                EXPECT_FALSE(status.st_ctim < before) << step.what << " " << directory;
            } else {
                // A folder the step doesn't involve must keep the old time exactly, so stamping
                // both folders on every change would fail.
                EXPECT_TRUE(sameTime(old, status.st_mtim)) << step.what << " " << directory;
            }
        }
    }
    dropCaches();
    // What the driver reports after the last step, rmdir in "one": a fresh time there and the old
    // one in "other". Both must be what the remount finds on disk.
    const timespec seen = modificationTime(one), seenOther = modificationTime(other);
    remount();
    EXPECT_TRUE(sameTime(seen, modificationTime(*this / "one")));
    EXPECT_TRUE(sameTime(seenOther, modificationTime(*this / "other")));
    unmountAndCheck();
}

// A tree with a large file, small ones, empty ones and a folder, every
// modification time given to the nanosecond; folders last, after their contents.
void makeSourceTree(const std::filesystem::path& root)
{
    std::filesystem::create_directories(root / "sub" / "deeper");
    writeFile(root / "large.bin", patternBytes(24 << 20, 11));
    writeFile(root / "small.txt", patternBytes(600, 12));
    writeFile(root / "empty", {});
    writeFile(root / "sub" / "inner.txt", patternBytes(600, 13));
    writeFile(root / "sub" / "tiny", patternBytes(3, 14));
    writeFile(root / "sub" / "deeper" / "nothing", {});
    // Children stand before their parents. The empty name at the end is the root itself, since
    // root / "" adds no component.
    const std::pair<const char*, timespec> times[] = {
        { "large.bin", { 1500000000, 123456789 } },
        { "small.txt", { 1600000000, 987654321 } },
        { "empty", { -100000000, 555555555 } },
        { "sub/inner.txt", { 1650000000, 222222222 } },
        { "sub/tiny", { 1714979289, 123456700 } },
        { "sub/deeper/nothing", { 1200000000, 1 } },
        { "sub/deeper", { 1100000000, 999999999 } },
        { "sub", { 1400000000, 111111111 } },
        { "", { 1300000000, 333333333 } },
    };
    for (const auto& [name, time] : times) {
        std::filesystem::path path = root / name;
        // Fixed modes make the tree independent of the umask. Set before the time, so that the
        // time is the last thing changed.
        std::filesystem::permissions(path, std::filesystem::is_directory(path) ? std::filesystem::perms(0755)
                                                                               : std::filesystem::perms(0644));
        setModificationTime(path, time);
    }
}

// Every file and folder of the source has its copy, with the time to the tick.
void expectSameTimes(const std::filesystem::path& source, const std::filesystem::path& copy)
{
    // Just the source is cut to the tick: 987654321 ns there must be exactly 987654300 in the
    // copy. The top folder needs its own check because the iterator below yields only what lies
    // inside it.
    EXPECT_TRUE(sameTime(toTick(modificationTime(source)), modificationTime(copy))) << "the top folder";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        std::filesystem::path relative = std::filesystem::relative(entry.path(), source);
        EXPECT_TRUE(sameTime(toTick(modificationTime(entry.path())), modificationTime(copy / relative))) << relative;
    }
}

// rsync comparing contents and attributes finds nothing to do.
void expectRsyncFindsNothing(const std::filesystem::path& source, const std::filesystem::path& copy)
{
    // -c compares contents by checksum, -n changes nothing and -i prints a line per difference.
    // The slashes at the end make rsync compare the two folders themselves rather than look for
    // source inside copy.
    CommandResult listed = runCommand("rsync -a -c -n -i " + shellQuoted(source.string() + "/") + " "
                                      + shellQuoted(copy.string() + "/") + " 2>&1");
    EXPECT_EQ(listed.exitStatus, 0) << listed.output;
    // No output means no difference. rsync by default compares times in whole seconds, so the
    // digits below a tick don't appear here; expectSameTimes covers the finer part.
    EXPECT_EQ(listed.output, "");
}

// Adds the tool's name as parameter to the mounted volume of FuseVolumeTest, so each tool gets a
// test of its own.
class FuseCopyTimesTest : public FuseVolumeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FuseCopyTimesTest, CopiesKeepEveryModificationTime)
{
    // Needed for the cp run too, as expectRsyncFindsNothing calls rsync whichever tool made the
    // copy.
    if (runCommand("command -v rsync >/dev/null").exitStatus != 0)
        GTEST_SKIP() << "rsync is missing (scripts/setup installs it)";
    // The source lies outside the tested volume, so its times don't pass through the driver.
    ScopedTempDir host("brelvaro-times");
    const std::filesystem::path source = host / "source";
    auto copy = [&] { return *this / "copy"; };
    makeSourceTree(source);
    // Held as std::string so that the comparison below is of text and not of pointers.
    const std::string tool = GetParam();
    // Both forms give the same layout: cp -a turns source into the not yet existing copy, while
    // rsync, given a slash at the end, puts the contents of source into copy.
    CommandResult copied = tool == "cp"
        ? runCommand("cp -a " + shellQuoted(source.string()) + " " + shellQuoted(copy().string()) + " 2>&1")
        : runCommand("rsync -a " + shellQuoted(source.string() + "/") + " " + shellQuoted(copy().string() + "/") + " 2>&1");
    ASSERT_EQ(copied.exitStatus, 0) << copied.output;
    expectSameTimes(source, copy());
    dropCaches();
    expectSameTimes(source, copy());
    expectRsyncFindsNothing(source, copy());
    // Repeats both checks against what was stored, after the same checks on live and freshly
    // fetched attributes.
    remount();
    expectSameTimes(source, copy());
    expectRsyncFindsNothing(source, copy());
    unmountAndCheck();
}

INSTANTIATE_TEST_SUITE_P(Tools, FuseCopyTimesTest, ::testing::Values("cp", "rsync"));
} // namespace
