// Holes through the driver: truncate far beyond the volume's size, writes
// far apart, SEEK_DATA and SEEK_HOLE, and punching holes to free space,
// read back by the driver and by ntfs-3g.
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/BrelvaroMount.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/PeerChecks.h"

namespace {
constexpr std::uint64_t gibibyte = 1ULL << 30;

std::uint64_t freeBytes(const std::filesystem::path& mount)
{
    // Zeroed first, so a failed statvfs yields 0 free bytes and not stack garbage after the
    // expectation has failed.
    struct statvfs statistics {};
    EXPECT_EQ(::statvfs(mount.c_str(), &statistics), 0);
    // f_bavail counts blocks of f_frsize bytes; widening to 64 bits before the product keeps it
    // from overflowing.
    return std::uint64_t(statistics.f_bavail) * statistics.f_frsize;
}

std::vector<std::uint8_t> readAt(const std::filesystem::path& path, std::uint64_t offset, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    int fd = ::open(path.c_str(), O_RDONLY);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return void, which a function with a result
    // can't do. With fd at -1 the pread fails too and the result is empty.
    EXPECT_GE(fd, 0) << path;
    ssize_t got = ::pread(fd, bytes.data(), count, off_t(offset));
    ::close(fd);
    // Shrunk to what pread delivered, so a short read or an error differs in length from the
    // expected bytes instead of passing as trailing zeros.
    bytes.resize(got < 0 ? 0 : std::size_t(got));
    return bytes;
}
} // namespace

TEST(FuseSparse, TwentyGibibytesOnOneGibibyteAndPunchedHolesReturnSpace)
{
    SKIP_WITHOUT_FUSE();
    ScopedTempDir temp("brelvaro-sparse");
    const std::filesystem::path image = temp / "volume.img";
    makeNTFSImage(image, gibibyte);
    const std::vector<std::uint8_t> first = patternBytes(300000, 1);
    const std::vector<std::uint8_t> second = patternBytes(70000, 2);
    {
        BrelvaroMount mount(image);
        const std::filesystem::path file = mount / "gross.bin";
        const std::uint64_t freeAtStart = freeBytes(mount.path());
        // Twenty times what the volume holds, so this can succeed only if growing the file
        // allocates nothing for the new range.
        ASSERT_EQ(runCommand("truncate -s 20G " + shellQuoted(file.string())).exitStatus, 0) << mount.log();
        int fd = ::open(file.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, first.data(), first.size(), off_t(5 * gibibyte)), ssize_t(first.size()));
        EXPECT_EQ(::pwrite(fd, second.data(), second.size(), off_t(19 * gibibyte)), ssize_t(second.size()));
        // Pushes both writes down to the driver before the layout and the free space are examined.
        EXPECT_EQ(::fsync(fd), 0);
        EXPECT_EQ(::lseek(fd, 0, SEEK_DATA), off_t(5 * gibibyte));
        // Allocation is rounded up to 64 KiB: 300000 bytes touch five such units, and 5 * 65536 =
        // 327680, so the hole starts there and not at the last byte written.
        EXPECT_EQ(::lseek(fd, off_t(5 * gibibyte), SEEK_HOLE), off_t(5 * gibibyte + 327680));
        EXPECT_EQ(::lseek(fd, off_t(6 * gibibyte), SEEK_DATA), off_t(19 * gibibyte));
        // 70000 bytes take two units, 131072 bytes. From there to the end at 20 GiB all is hole,
        // for which lseek answers ENXIO.
        EXPECT_EQ(errnoOf(::lseek(fd, off_t(19 * gibibyte + 131072), SEEK_DATA)), ENXIO);
        ::close(fd);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(std::uint64_t(status.st_size), 20 * gibibyte);
        // st_blocks is in units of 512 bytes. The two pieces take 327680 + 131072 = 458752 bytes,
        // under the 1 MiB allowed.
        EXPECT_LT(std::uint64_t(status.st_blocks) * 512, 1ULL << 20);
        // Leaves room for metadata beyond the 458752 bytes of data. The difference is unsigned:
        // had free space grown, it would wrap to a huge number and fail.
        EXPECT_LT(freeAtStart - freeBytes(mount.path()), 2ULL << 20);
        EXPECT_EQ(readAt(file, 5 * gibibyte, first.size()), first);
        EXPECT_EQ(readAt(file, 19 * gibibyte, second.size()), second);
        EXPECT_EQ(readAt(file, 12 * gibibyte, 65536), std::vector<std::uint8_t>(65536, 0));

        // A second file of real data, then holes punched into it.
        const std::filesystem::path dense = mount / "dicht.bin";
        writeFile(dense, patternBytes(64 << 20, 3));
        // Measured after the dense file is written, so the later comparison sees just what the
        // punch gives back.
        const std::uint64_t freeWithDense = freeBytes(mount.path());
        fd = ::open(dense.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // Neither end is aligned: the hole runs from 1000 to 50332648, so the edges must be zeroed
        // in place while whole units between them are freed. Linux demands KEEP_SIZE together with
        // PUNCH_HOLE.
        EXPECT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 1000, 48 << 20), 0) << mount.log();
        EXPECT_EQ(errnoOf(::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, 65536)), EOPNOTSUPP);
        ::close(fd);
        // Whole 64 KiB units inside the hole span 65536 to 50331648, which is 47.9 MiB; hence more
        // than 47 and not 48.
        EXPECT_GT(freeBytes(mount.path()), freeWithDense + (47ULL << 20));
        std::vector<std::uint8_t> expected = patternBytes(64 << 20, 3);
        std::fill_n(expected.begin() + 1000, 48 << 20, 0);
        EXPECT_EQ(readFile(dense), expected);
        // The peers below open the image themselves, so the driver has to have let go of it first.
        ASSERT_TRUE(mount.unmount()) << mount.log();
    }
    EXPECT_TRUE(peersAndCheckerClean(image));
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;
    ScopedMount peer(image, "ro");
    EXPECT_EQ(std::filesystem::file_size(peer / "gross.bin"), 20 * gibibyte);
    // ntfs-3g sees the holes too: the file takes what was written.
    struct stat status {};
    ASSERT_EQ(::stat((peer / "gross.bin").c_str(), &status), 0);
    EXPECT_LT(std::uint64_t(status.st_blocks) * 512, 1ULL << 20);
    EXPECT_EQ(readAt(peer / "gross.bin", 5 * gibibyte, first.size()), first);
    EXPECT_EQ(readAt(peer / "gross.bin", 19 * gibibyte, second.size()), second);
    // The last 4 KiB before the first piece: a hole that ends one cluster too early or late would
    // show here.
    EXPECT_EQ(readAt(peer / "gross.bin", 5 * gibibyte - 4096, 4096), std::vector<std::uint8_t>(4096, 0));
    std::vector<std::uint8_t> expected = patternBytes(64 << 20, 3);
    std::fill_n(expected.begin() + 1000, 48 << 20, 0);
    EXPECT_EQ(readFile(peer / "dicht.bin"), expected);
}

// Files ntfs-3g compressed read through the driver as they were written.
TEST(FuseSparse, CompressedFilesReadThroughTheDriver)
{
    SKIP_WITHOUT_FUSE();
    ScopedTempDir temp("brelvaro-compressed");
    const std::filesystem::path image = temp / "volume.img";
    makeNTFSImage(image, 64 << 20);
    std::vector<std::uint8_t> text;
    // Runs until the text is long enough, not for a set number of lines. The wording repeats after
    // 97 lines, which makes it compress well.
    for (int line = 0; text.size() < 300000; ++line)
        for (char c : "Zeile " + std::to_string(line % 97) + " eines komprimierten Textes\n")
            text.push_back(std::uint8_t(c));
    {
        // ntfs-3g compresses new files only when mounted with this option.
        ScopedMount peer(image, "compression");
        std::filesystem::create_directory(peer / "k");
        // Sets the compressed attribute on the folder before the file exists, because new files
        // take it over from their folder. The _be name takes the value in big-endian order.
        ASSERT_EQ(runCommand("setfattr -n system.ntfs_attrib_be -v 0x00000800 " + shellQuoted((peer / "k").string()))
                      .exitStatus,
                  0);
        writeFile(peer / "k" / "text", text);
    }
    BrelvaroMount mount(image);
    EXPECT_EQ(readFile(mount / "k" / "text"), text);
    // Straddles offset 65536, the end of a 64 KiB compression unit: 6 bytes come from the first
    // unit and 14 from the second.
    EXPECT_EQ(readAt(mount / "k" / "text", 65530, 20),
              std::vector<std::uint8_t>(text.begin() + 65530, text.begin() + 65550));
    // Moves the file out of the compressed folder; its data stays compressed and must still be
    // read as such.
    std::filesystem::rename(mount / "k" / "text", mount / "umbenannt");
    EXPECT_EQ(readFile(mount / "umbenannt"), text);
    ASSERT_TRUE(mount.unmount()) << mount.log();
    EXPECT_TRUE(peersAndCheckerClean(image));
}
