// exFAT images formatted here and checked by fsck.exfat.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/format/FATFormatter.h"
#include "tests/format/Command.h"
#include "tests/format/ImageFile.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
// Unsigned 64-bit constants keep products such as 4 * tib from being computed in 32-bit
// arithmetic, where they would overflow.
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::uint64_t tib = 1024 * gib;

struct Size {
    std::uint64_t bytes;
    std::uint64_t sectorBytes;
};

// A freshly formatted volume holds just its root directory, hence one directory and no files in
// the line that fsck prints. Looking for that text as well as the exit status shows that fsck got
// as far as walking the root. The -n switch keeps it from changing the image.
void expectClean(const ImageFile& image)
{
    CommandResult check = runCommand("fsck.exfat -n " + shellQuoted(image.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("clean. directories 1, files 0"), std::string::npos) << check.output;
}

// Rounds up in integers: 131072 clusters plus the two reserved entries take 524296 bytes of FAT,
// and with 512-byte sectors that gives 1025 where plain division gives 1024. The unit must not be
// zero, and value + unit must fit in 64 bits.
std::uint64_t divideUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit; }

// The layout as written: the FAT covers every cluster, the heap lies inside the
// volume, the cluster count is one exFAT allows, the checksum sector matches
// and the backup boot region equals the main one.
void expectSoundLayout(const ImageFile& image, const Size& size)
{
    FileDevice device(image.string(), false);
    const std::size_t s = size.sectorBytes;
    // The main boot region is 12 sectors and its backup another 12, so one read covers both.
    // Positions scale with the sector size: at 4096 bytes this reads 98304 bytes.
    Bytes regions = device.read(0, std::ptrdiff_t(24 * s));
    ByteView boot(regions);
    const std::uint64_t volume = boot.u64(72), fatOffset = boot.u32(80), fatLength = boot.u32(84);
    const std::uint64_t heapOffset = boot.u32(88), clusters = boot.u32(92);
    // Sector and cluster sizes are stored as exponents of two. Byte 108 holds 9 for 512-byte and
    // 12 for 4096-byte sectors; byte 109 counts sectors per cluster, so 3 would mean 8.
    const std::uint64_t perCluster = 1ull << boot.u8(109);
    EXPECT_EQ(1ull << boot.u8(108), s);
    // The division drops a partial last sector: 256 MiB + 1 byte must give 524288 sectors, the
    // same as 256 MiB.
    EXPECT_EQ(volume, size.bytes / s);
    EXPECT_GE(fatOffset, 24u);
    // The heap has to start right behind the FAT. A gap is accepted only between the boot regions
    // and the FAT.
    EXPECT_EQ(fatOffset + fatLength, heapOffset);
    EXPECT_GE(fatLength, divideUp((clusters + 2) * 4, s));
    EXPECT_LE(heapOffset + clusters * perCluster, volume);
    EXPECT_GE(clusters, 17u);
    EXPECT_LE(clusters, 0xFFFFFFF4u);

    // Rotates the 32-bit sum right by one bit, then adds the next byte, letting overflow wrap. The
    // sum runs over the first 11 sectors; the twelfth holds the result, repeated in each 4-byte
    // word.
    std::uint32_t checksum = 0;
    for (std::size_t i = 0; i < 11 * s; ++i) {
        // Volume flags (106 and 107) and the percentage in use (112) may change while a volume is
        // in use, so exFAT leaves them out of the sum.
        if (i != 106 && i != 107 && i != 112)
            checksum = ((checksum & 1) ? 0x80000000u : 0u) + (checksum >> 1) + regions[i];
    }
    // A mismatch leaves this function at once and skips the backup comparison, but the calling
    // test still goes on to fsck.
    for (std::size_t at = 11 * s; at < 12 * s; at += 4)
        ASSERT_EQ(boot.u32(at), checksum) << at;
    EXPECT_TRUE(std::equal(regions.begin(), regions.begin() + std::ptrdiff_t(12 * s), regions.begin() + std::ptrdiff_t(12 * s)));
}

class ExFATImage : public ::testing::TestWithParam<Size> {};

TEST_P(ExFATImage, FsckFindsNothingToRepair)
{
    const Size& size = GetParam();
    ImageFile image(size.bytes);
    {
        // The inner scope ends this writing device before the image is opened again for the layout
        // check and by fsck.
        FileDevice device(image.string(), true);
        FATFormatter::formatExFAT(device, size.bytes, std::ptrdiff_t(size.sectorBytes), "Brelvaro", 0);
    }
    expectSoundLayout(image, size);
    expectClean(image);
}

// Irregular steps from 16 MiB to 4 TiB, across every change of cluster size
// and alignment, including sizes where the FAT just fills a sector.
INSTANTIATE_TEST_SUITE_P(Sizes, ExFATImage,
                         ::testing::Values(Size {16 * mib, 512}, Size {16 * mib, 4096}, Size {16801792, 512},
                                           Size {16801792, 4096}, Size {23 * mib + 7 * 512, 512}, Size {99999744, 4096},
                                           Size {256 * mib, 512}, Size {256 * mib + 1, 512}, Size {777 * mib + 4096, 4096},
                                           Size {gib - 1, 512}, Size {gib, 4096}, Size {3 * gib + 12345, 512},
                                           Size {8592031744, 512}, Size {8592031744, 4096}, Size {32 * gib + 1, 512},
                                           Size {64 * gib, 512}, Size {64 * gib, 4096}, Size {197 * gib + 511, 512},
                                           Size {tib + 3 * mib, 4096}, Size {4 * tib, 512}),
                         [](const auto& info) {
                             // The pair of numbers keeps test names unique, as several sizes
                             // appear with both sector sizes: 16 MiB gives 16777216_512 and
                             // 16777216_4096.
                             return std::to_string(info.param.bytes) + "_" + std::to_string(info.param.sectorBytes);
                         });

// Reading files back needs an exFAT driver; exfat-fuse is used when installed.
TEST(ExFATImage, FilesWrittenThroughExfatFuseReadBack)
{
    if (runCommand("command -v mount.exfat-fuse").status != 0)
        GTEST_SKIP() << "mount.exfat-fuse is not installed";
    ImageFile image(64 * mib);
    {
        FileDevice device(image.string(), true);
        FATFormatter::formatExFAT(device, 64 * mib, 512, "Daten", 0);
    }
    const std::filesystem::path mountPoint = image.directory / "mnt";
    std::filesystem::create_directories(mountPoint);
    if (!std::filesystem::exists("/dev/fuse"))
        GTEST_SKIP() << "no /dev/fuse";
    // exfat-fuse mounts block devices only: put the image behind a loop device.
    CommandResult loop = runCommand("losetup -f --show " + shellQuoted(image.string()) + " 2>/dev/null");
    if (loop.status != 0)
        GTEST_SKIP() << "no loop device";
    // Cleans up on each way out, including a failed ASSERT. It is declared after the image and
    // before the input stream, so the stream closes first, then the mount and loop device go, and
    // the image file is removed last.
    struct Detach {
        std::string point, device;
        ~Detach()
        {
            // Unmounting comes first because the mounted file system still uses the loop device.
            // If nothing is mounted, the error text is dropped and the detach still runs.
            runCommand("umount " + shellQuoted(point) + " 2>/dev/null");
            runCommand("losetup -d " + shellQuoted(device));
        }
    } detach{mountPoint.string(), loop.output.substr(0, loop.output.find('\n'))};
    const std::string mountCommand = "mount.exfat-fuse " + shellQuoted(detach.device) + " " + shellQuoted(mountPoint.string());
    CommandResult mount = runCommand(mountCommand + " 2>&1");
    ASSERT_EQ(mount.status, 0) << mount.output;

    // The letters repeat every 23 bytes. As 23 is odd and prime, data shifted by a power of two,
    // such as one cluster, no longer matches.
    std::string content(200000, 'x');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 23);
    std::filesystem::create_directories(mountPoint / "Ordner");
    { std::ofstream(mountPoint / "Ordner" / "Größe.txt", std::ios::binary) << content; }
    // Unmounting and mounting again makes the file come from what reached the image instead of
    // from the driver's memory. The stream above has already been closed by its own scope, so it
    // does not keep the mount busy.
    ASSERT_EQ(runCommand("umount " + shellQuoted(mountPoint.string())).status, 0);
    ASSERT_EQ(runCommand(mountCommand).status, 0);
    std::ifstream in(mountPoint / "Ordner" / "Größe.txt", std::ios::binary);
    // A file that cannot be opened reads as an empty string and so fails against the 200000 bytes.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}
} // namespace
