/*
 * Checks how a disk or an image file is found to be in use: mounted, used as swap, held by another
 * device or opened by another program. The fixture builds a small copy of the sysfs block tree in
 * the image's temporary directory, and the tests pass mount and swap tables as plain text, so no
 * real device is touched. devicesBehind first lists the names that share the same storage, then
 * findUse or findWriter looks for those names in the tables. deviceInUse and deviceWriter answer
 * the same questions from a path alone.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "tests/format/ImageFile.h"
#include "tools/common/DeviceUse.h"
using namespace brelvaro::toolsupport;

using namespace brelvaro::device;

namespace fs = std::filesystem;

namespace {
// A stand-in for /sys/class/block: a disk sdx with partitions sdx1, sdx2 and
// sdx10, and a loop device that reads an image file.
class DeviceUse : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture, so a test may add to the tree without disturbing
    // the others.
    void SetUp() override
    {
        blockClass = image.directory / "block";
        // As in sysfs, every partition also appears at the top, as a link.
        for (const char* partition : {"sdx/sdx1", "sdx/sdx2", "sdx/sdx10", "loop7/loop7p1"}) {
            // Creating the holders directory also creates the disk and partition directories above
            // it. The link then puts sdx/sdx1 at the top as sdx1, which lets a partition be found
            // by its name alone.
            fs::create_directories(blockClass / partition / "holders");
            std::ofstream(blockClass / partition / "partition") << "1\n";
            fs::create_directory_symlink(blockClass / partition, blockClass / fs::path(partition).filename());
        }
        fs::create_directories(blockClass / "sdx" / "holders");
        fs::create_directories(blockClass / "loop7" / "loop");
        fs::create_directories(blockClass / "loop7" / "holders");
        // The loop device names its file by the canonical path, while the tests ask through
        // link.img, so the two only match once the link is resolved.
        std::ofstream(blockClass / "loop7" / "loop" / "backing_file") << fs::canonical(image.path).string() << "\n";
        fs::create_directories(blockClass / "loop3" / "loop");
        std::ofstream(blockClass / "loop3" / "loop" / "backing_file") << "/somewhere/else.img\n";
        link = image.directory / "link.img";
        fs::create_symlink(image.path, link);
    }

    // Asks about the image through its symbolic link, never by its real path.
    std::optional<std::string> imageUse(const std::string& mounts, const std::string& swaps = "")
    {
        return deviceInUse(link.string(), SystemTables {mounts, swaps, blockClass, false});
    }
    // Takes the two steps separately, with the flag true for a block device; for an image file the
    // tests pass false. The disk is looked up in the fixture's tree and need not exist on the
    // machine.
    std::optional<std::string> diskUse(const std::string& disk, const std::string& mounts, const std::string& swaps = "")
    {
        SystemTables tables {mounts, swaps, blockClass, false};
        return findUse(devicesBehind(disk, true, blockClass), tables);
    }

    // Its temporary directory also holds the block tree and the link.
    ImageFile image {1048576};
    fs::path blockClass;
    fs::path link;
};

TEST_F(DeviceUse, ImageMountedUnderItsOwnNameIsFoundThroughALink)
{
    const std::string real = fs::canonical(image.path).string();
    EXPECT_EQ(imageUse(real + " /mnt/daten fuseblk rw 0 0\n"), "„" + real + "“ ist unter „/mnt/daten“ eingehängt");
    EXPECT_EQ(imageUse("/dev/vda / ext4 rw 0 0\nproc /proc proc rw 0 0\n"), std::nullopt);
}

TEST_F(DeviceUse, ImageMountedThroughALoopDevice)
{
    // The starting point comes first, then the loop device that reads the file, then that device's
    // partitions. loop3 reads another file and must not appear.
    EXPECT_EQ(devicesBehind(fs::canonical(image.path), false, blockClass),
              (std::vector<std::string> {fs::canonical(image.path).string(), "/dev/loop7", "/dev/loop7p1"}));
    // The mount table writes a space in a path as the octal escape \040, and the message has to
    // show the space again.
    EXPECT_EQ(imageUse("/dev/loop7p1 /media/stick\\040neu vfat rw 0 0\n"),
              "„/dev/loop7p1“ ist unter „/media/stick neu“ eingehängt");
    EXPECT_EQ(imageUse("/dev/loop3 /media/other vfat rw 0 0\n"), std::nullopt);
}

TEST_F(DeviceUse, DiskWithAMountedPartition)
{
    // Asking about the whole disk also covers its partitions, and the message names the one that
    // is mounted.
    EXPECT_EQ(diskUse("/dev/sdx", "/dev/sdx2 /media/a exfat rw 0 0\n"), "„/dev/sdx2“ ist unter „/media/a“ eingehängt");
    EXPECT_EQ(diskUse("/dev/sdx", "/dev/sdx /media/a exfat rw 0 0\n"), "„/dev/sdx“ ist unter „/media/a“ eingehängt");
    // A partition of the disk is not the disk: formatting sdx1 leaves sdx10 alone.
    EXPECT_EQ(diskUse("/dev/sdx1", "/dev/sdx10 /media/b vfat rw 0 0\n"), std::nullopt);
    EXPECT_EQ(diskUse("/dev/sdx", "/dev/sdy1 /media/c vfat rw 0 0\n"), std::nullopt);
}

TEST_F(DeviceUse, SwapAndHolders)
{
    // Laid out like /proc/swaps, with a heading row that must not be taken for a device.
    const std::string swaps = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n/dev/sdx1  partition\t1048572\t\t0\t\t-2\n";
    EXPECT_EQ(diskUse("/dev/sdx", "", swaps), "„/dev/sdx1“ wird als Auslagerungsspeicher benutzt");
    // Only the name of the entry under holders matters, so a plain directory does for the link
    // found in sysfs. It is added after the swap check, which therefore sees just one kind of use.
    // The holder belongs to sdx2, so sdx1 stays free.
    fs::create_directories(blockClass / "sdx" / "sdx2" / "holders" / "dm-0");
    EXPECT_EQ(diskUse("/dev/sdx", ""), "„/dev/sdx2“ wird von „dm-0“ benutzt");
    EXPECT_EQ(diskUse("/dev/sdx1", ""), std::nullopt);
}

TEST_F(DeviceUse, LoopDeviceWhoseFileIsMountedUnderAnotherName)
{
    const std::string real = fs::canonical(image.path).string();
    // Starting from the loop device, the list runs the other way: the device, its backing file,
    // then its partition.
    EXPECT_EQ(devicesBehind("/dev/loop7", true, blockClass),
              (std::vector<std::string> {"/dev/loop7", real, "/dev/loop7p1"}));
    // The mount names the image through the link, the loop device by its real path: the same inode.
    EXPECT_EQ(diskUse("/dev/loop7", link.string() + " /mnt/bild fuse.brelvaro rw 0 0\n"),
              "„" + link.string() + "“ ist unter „/mnt/bild“ eingehängt");
    // loop3 reads a different file, so a mount of this image says nothing about it.
    EXPECT_EQ(diskUse("/dev/loop3", link.string() + " /mnt/bild fuse.brelvaro rw 0 0\n"), std::nullopt);
    // A partition of the loop device is part of the same file.
    EXPECT_EQ(devicesBehind("/dev/loop7p1", true, blockClass), (std::vector<std::string> {"/dev/loop7p1", real}));
    EXPECT_EQ(diskUse("/dev/loop7p1", link.string() + " /mnt/bild fuse.brelvaro rw 0 0\n"),
              "„" + link.string() + "“ ist unter „/mnt/bild“ eingehängt");
}

// A table the kernel fails to read (a loop device detached while it is
// read answers ENXIO) counts as empty: it must not end the program.
TEST_F(DeviceUse, ATableThatCannotBeReadCountsAsEmpty)
{
    // On Linux a directory can be opened for reading, but the read itself fails, which gives the
    // same kind of error as a failing sysfs file.
    fs::create_directories(blockClass / "loop9" / "loop" / "backing_file");
    EXPECT_EQ(devicesBehind("/dev/loop9", true, blockClass), (std::vector<std::string> {"/dev/loop9"}));
    // The image, loop7 and loop7p1: the unreadable loop9 must not spoil the search through the
    // other loop devices.
    EXPECT_EQ(devicesBehind(fs::canonical(image.path), false, blockClass).size(), 3u);
}

TEST_F(DeviceUse, OnlyWritableMountsChangeTheStorage)
{
    // The two tables differ only in ro and rw. findUse reports the mount in both cases, findWriter
    // only when it is writable.
    SystemTables readOnly {"/dev/sdx1 /media/a ntfs ro,relatime 0 0\n", "", blockClass, false};
    EXPECT_EQ(findWriter(devicesBehind("/dev/sdx", true, blockClass), readOnly), std::nullopt);
    EXPECT_EQ(findUse(devicesBehind("/dev/sdx", true, blockClass), readOnly), "„/dev/sdx1“ ist unter „/media/a“ eingehängt");
    SystemTables writable {"/dev/sdx1 /media/a ntfs rw,relatime 0 0\n", "", blockClass, false};
    EXPECT_EQ(findWriter(devicesBehind("/dev/sdx", true, blockClass), writable), "„/dev/sdx1“ ist unter „/media/a“ eingehängt");
}

TEST_F(DeviceUse, AnImageLockedByAWriterOrAReader)
{
    const std::string real = fs::canonical(image.path).string();
    // No loop devices here: the kernel is asked about this image only.
    const SystemTables live {"", "", image.directory / "no-block-devices", true};
    {
        // The device counts as open until the end of its block, so each block sees one opener and
        // the check after both sees none.
        FileDevice writer(real, true);
        EXPECT_EQ(deviceInUse(link.string(), live), "„" + real + "“ ist von einem anderen Programm zum Schreiben geöffnet");
        // A writer gives the same message from both functions; a reader is a use but not a writer.
        EXPECT_EQ(deviceWriter(link.string(), live), deviceInUse(link.string(), live));
    }
    {
        FileDevice reader(real, false);
        EXPECT_EQ(deviceInUse(link.string(), live), "„" + real + "“ ist von einem anderen Programm zum Lesen geöffnet");
        EXPECT_EQ(deviceWriter(link.string(), live), std::nullopt);
    }
    EXPECT_EQ(deviceInUse(link.string(), live), std::nullopt);
}

TEST_F(DeviceUse, AFileStillToBeCreatedIsFree)
{
    // The path does not exist yet, so it cannot be resolved to a real file; that must give no use
    // and no error.
    EXPECT_EQ(deviceInUse((image.directory / "new.img").string(), SystemTables {"", "", blockClass, false}), std::nullopt);
}
} // namespace
