// Files and listings through the kernel: what is written reads back here,
// in the peers' eyes after unmounting, and through ntfs-3g.
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/PeerChecks.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
struct FileCase {
    const char* name;
    std::size_t size;
};
// The sizes sit at the edges of storage: nothing, a single byte, content small enough for the file
// record, one byte more than a 4096-byte cluster, and 3145733 bytes, which end 5 bytes into a
// cluster. The names add blanks and letters outside ASCII.
const FileCase fileCases[] = {
    { "empty", 0 }, { "one byte", 1 }, { "resident.txt", 500 }, { "cluster and one", 4097 },
    { "Große Datei", (3u << 20) + 5 },
};

using FuseFilesTest = FuseVolumeTest;

// Mount options: none, and one the kernel takes.
class FuseWrittenFiles : public FuseVolumeTest, public ::testing::WithParamInterface<const char*> {};

// Writes all cases first and reads them afterwards, so a file damaged by a later one is noticed.
// The second reading goes through ntfs-3g, which shares no code with the driver.
TEST_P(FuseWrittenFiles, ReadBackHereAndThroughNtfs3g)
{
    // An empty string starts with the terminating zero, so this keeps the mount as it is;
    // "noatime" mounts again with that option.
    if (*GetParam())
        remount(GetParam());
    unsigned seed = 1;
    for (const FileCase& c : fileCases)
        writeFile(*this / c.name, patternBytes(c.size, seed++));
    // The expected bytes are not stored but made again. Each loop therefore starts at seed 1 and
    // goes through the cases in the same order, which gives them the seeds 1 to 5.
    seed = 1;
    for (const FileCase& c : fileCases) {
        SCOPED_TRACE(c.name);
        struct stat status {};
        ASSERT_EQ(::stat((*this / c.name).c_str(), &status), 0);
        EXPECT_EQ(std::size_t(status.st_size), c.size);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(readFile(*this / c.name), patternBytes(c.size, seed++));
    }
    // The driver has to let go of the image before ntfs-3g can mount it.
    unmountAndCheck();
    ScopedMount peer(image(), "ro");
    seed = 1;
    for (const FileCase& c : fileCases)
        EXPECT_EQ(readFile(peer / c.name), patternBytes(c.size, seed++)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Options, FuseWrittenFiles, ::testing::Values("", "noatime"));

// 3000 names need many readdir requests, so the listing is continued again and again. Counting
// each name shows both gaps and repeats, and one position from the middle is tried again after the
// end was reached.
TEST_F(FuseFilesTest, LargeDirectoryListsEachNameOnceAndResumesAtItsCookies)
{
    constexpr int count = 3000;
    std::filesystem::create_directory(*this / "many");
    for (int index = 0; index < count; ++index)
        writeFile(*this / "many" / ("name-" + std::to_string(index)), {});

    DIR* directory = ::opendir((*this / "many").c_str());
    ASSERT_NE(directory, nullptr);
    std::map<std::string, int> seen;
    long resumeAt = -1;
    std::string nameAtResume;
    while (dirent* entry = ::readdir(directory)) {
        // True once, when the 1500th different name appears. telldir then gives the position
        // behind it, and the entry read next, the 1501st, is the one seekdir must lead back to. It
        // is counted here because the outer loop does not see it.
        if (++seen[entry->d_name] == 1 && seen.size() == 1500) {
            resumeAt = ::telldir(directory);
            if (dirent* next = ::readdir(directory))
                ++seen[nameAtResume = next->d_name];
        }
    }
    // 3000 files plus "." and ".." make 3002 names.
    EXPECT_EQ(seen.size(), std::size_t(count + 2));
    for (const auto& [name, times] : seen)
        EXPECT_EQ(times, 1) << name;
    EXPECT_EQ(seen.count("."), 1u);
    EXPECT_EQ(seen.count(".."), 1u);
    // Still -1 if the listing never reached 1500 names; seekdir needs a position that telldir
    // returned.
    ASSERT_GE(resumeAt, 0);
    ::seekdir(directory, resumeAt);
    dirent* again = ::readdir(directory);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->d_name, nameAtResume);
    ::closedir(directory);

    unmountAndCheck();
    ScopedMount peer(image(), "ro");
    // directory_iterator leaves out "." and "..", so this is 3000 and not 3002.
    auto listed = std::distance(std::filesystem::directory_iterator(peer / "many"), {});
    EXPECT_EQ(listed, count);
}

TEST_F(FuseFilesTest, TruncateAndTimesChangeTheFileModeAndOwnerStay)
{
    std::filesystem::path file = *this / "f";
    writeFile(file, patternBytes(5000, 7));
    ASSERT_EQ(::truncate(file.c_str(), 10000), 0);
    // Growing from 5000 to 10000 bytes must read as the old content followed by 5000 zeros.
    // Shrinking to 3 then keeps just the first three pattern bytes.
    std::vector<std::uint8_t> expected = patternBytes(5000, 7);
    expected.resize(10000, 0);
    EXPECT_EQ(readFile(file), expected);
    ASSERT_EQ(::truncate(file.c_str(), 3), 0);
    expected.resize(3);
    EXPECT_EQ(readFile(file), expected);

    // NTFS counts time in steps of 100 ns, so the nanoseconds are multiples of 100 (123456700 is
    // 1234567 steps) and come back exactly. Entry 0 is the access time, entry 1 the modification
    // time.
    const timespec times[2] = { { 1600000000, 123456700 }, { 1500000000, 987654300 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // chmod and chown report success but change nothing: below, the mode is still 0644 and the
    // owner and group are still those of the test process.
    EXPECT_EQ(errnoOf(::chmod(file.c_str(), 0600)), 0);
    EXPECT_EQ(errnoOf(::chown(file.c_str(), 1234, 1234)), 0);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(status.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(status.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_gid, ::getegid());
    unmountAndCheck();
}

TEST_F(FuseFilesTest, FreeSpaceFallsRightAfterAWrite)
{
    struct statvfs before {}, after {};
    ASSERT_EQ(::statvfs(mounted().path().c_str(), &before), 0);
    writeFile(*this / "four-mebibytes", patternBytes(4 << 20, 3));
    ASSERT_EQ(::statvfs(mounted().path().c_str(), &after), 0);
    EXPECT_EQ(before.f_frsize, 4096u);
    EXPECT_EQ(after.f_blocks, before.f_blocks);
    // 4 MiB are 1024 clusters of 4096 bytes, so at least that many must be gone without a sync or
    // an unmount. More may be gone, as metadata can take clusters too.
    EXPECT_LE(after.f_bfree + (4 << 20) / 4096, before.f_bfree);
    EXPECT_EQ(after.f_bavail, after.f_bfree);
}
// A small file that grows beyond the free space fails with ENOSPC and takes
// no cluster with it, also not the one its content was about to move to.
TEST_F(FuseFilesTest, AWriteBeyondTheFreeSpaceGivesEveryClusterBack)
{
    writeFile(*this / "klein", patternBytes(100, 4));
    struct statvfs space {};
    ASSERT_EQ(::statvfs(mounted().path().c_str(), &space), 0);
    // The counts are unsigned: with fewer than 8 free clusters the subtraction below would wrap
    // around to a huge size.
    ASSERT_GT(space.f_bfree, 16u);
    writeFile(*this / "fuellung", patternBytes((space.f_bfree - 8) * 4096, 5));
    // Asked again instead of assuming 8, because the filler can take clusters beyond its own
    // content.
    ASSERT_EQ(::statvfs(mounted().path().c_str(), &space), 0);
    const std::uint64_t freeBefore = space.f_bfree;
    ASSERT_GT(freeBefore, 1u);

    int fd = ::open((*this / "klein").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // One cluster more than is free: with 8 free clusters this is 9 x 4096 = 36864 bytes.
    std::vector<std::uint8_t> tooLarge = patternBytes((freeBefore + 1) * 4096, 6);
    EXPECT_EQ(errnoOf(::pwrite(fd, tooLarge.data(), tooLarge.size(), 0)), ENOSPC);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_EQ(::statvfs(mounted().path().c_str(), &space), 0);
    EXPECT_EQ(space.f_bfree, freeBefore);
    // The failed write started at offset 0, so this also shows that the old 100 bytes were not
    // replaced in part.
    EXPECT_EQ(readFile(*this / "klein"), patternBytes(100, 4));

    unmountAndCheck();
    // With --info ntfsresize changes nothing, but it checks the volume's cluster accounting and
    // fails when that does not add up.
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image().string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;
}
// What a crash right after `sync` leaves: every file that is closed has its
// sizes and times in its directory entry too, also after a truncate or a
// change of times through its name.
TEST_F(FuseFilesTest, ClosedFilesHaveCurrentEntriesWhenTheHostIsKilled)
{
    std::filesystem::create_directory(*this / "viele");
    // Sizes run from 100 to 7093 bytes and pass the 4096-byte cluster at number 571 (4097 bytes),
    // so small and larger files are both among them.
    for (int i = 0; i < 1000; ++i)
        writeFile(*this / "viele" / ("datei-" + std::to_string(i)), patternBytes(std::size_t(100 + i * 7), unsigned(i)));
    ASSERT_EQ(::truncate((*this / "viele" / "datei-1").c_str(), 20000), 0);
    ASSERT_EQ(::truncate((*this / "viele" / "datei-999").c_str(), 5), 0);
    const timespec times[2] = { { 1500000000, 0 }, { 1500000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (*this / "viele" / "datei-2").c_str(), times, 0), 0);
    ASSERT_EQ(std::system("sync"), 0);
    // SIGKILL leaves the driver no chance to write anything more: what the checks find was on the
    // image by the time sync returned.
    mounted().killHost();
    EXPECT_TRUE(peersAndCheckerClean(image()));
    // Reads the image directly and without write access, so the entry seen is the stored one and
    // not an answer of the driver.
    NTFSVolume volume(std::make_shared<FileDevice>(image().string(), false));
    std::optional<DirEntry> touched = volume.find(volume.lookup("/viele"), "datei-2");
    ASSERT_TRUE(touched);
    // NTFS counts from 1601 in units of 100 ns, and 11644473600 seconds lie between that and 1970.
    // The value is 13144473600 x 10000000 = 131444736000000000.
    EXPECT_EQ(ByteView(touched->key).u64(FileNameValue::modifiedAt), (1500000000ULL + 11644473600ULL) * 10000000ULL);
}
// A file still open keeps lagging entries only while the kernel keeps the
// driver busy: soon after the last request they are on the image too.
TEST_F(FuseFilesTest, EntriesOfAnOpenFileAreWrittenSoonAfterTheLastRequest)
{
    // The descriptor stays open until after the kill, so no close can be what brings the entry up
    // to date.
    int fd = ::open((*this / "offen").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> content = patternBytes(12345, 7);
    ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    // The image as another reader sees it, until the entry shows the size (at most 20 s).
    std::uint64_t listed = 0;
    for (int attempt = 0; attempt < 200 && listed != content.size(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Opened anew on each attempt, so that nothing read in an earlier one is used again.
        NTFSVolume volume(std::make_shared<FileDevice>(image().string(), false));
        listed = volume.find(NTFSVolume::rootRecord, "offen")->size;
    }
    EXPECT_EQ(listed, content.size());
    // Killed with the file still open: the image must pass the checks without the help of a close
    // or an orderly unmount.
    mounted().killHost();
    ::close(fd);
    EXPECT_TRUE(peersAndCheckerClean(image()));
}
} // namespace
