// The tool's pure rules: identifiers, the names of tables, partition types
// and file systems, and the disk's name and lock key.
#include <gtest/gtest.h>

#include "tools/brelvaro-diskutil/DiskScan.h"
#include "tools/brelvaro-diskutil/EraseFormat.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/LockKey.h"
#include "tools/brelvaro-diskutil/MountPoints.h"
#include "tools/brelvaro-diskutil/PartitionTypes.h"
#include "tools/brelvaro-diskutil/ToolError.h"

using namespace brelvaro::diskutil;

// The empty string, a trailing newline and a hyphen are refused too, so a device-mapper name such
// as dm-0 is no identifier here.
TEST(Identifier, OnlyLowerCaseLettersAndDigits)
{
    for (const char* good : { "sdb", "sdb1", "loop3", "loop3p1", "mmcblk0p1", "nvme0n1p2" })
        EXPECT_TRUE(validIdentifier(good)) << good;
    for (const char* bad : { "", "../sda", "sda;x", "SDA", "sda 1", "sda/1", "sda\n", "dm-0", "-sda" })
        EXPECT_FALSE(validIdentifier(bad)) << bad;
}

// A disk name that ends in a digit gets a p before the number, or loop3 with partition 2 would
// read as loop32. A name ending in a letter takes the number directly.
TEST(Identifier, PartitionNamesFollowTheKernel)
{
    EXPECT_EQ(partitionName("sdb", 1), "sdb1");
    EXPECT_EQ(partitionName("loop3", 2), "loop3p2");
    EXPECT_EQ(partitionName("mmcblk0", 1), "mmcblk0p1");
    EXPECT_EQ(partitionName("nvme0n1", 12), "nvme0n1p12");
}

TEST(PartitionTypes, SchemeNames)
{
    EXPECT_EQ(schemeName("gpt"), "GUID_partition_scheme");
    EXPECT_EQ(schemeName("dos"), "FDisk_partition_scheme");
    EXPECT_EQ(schemeName("mac"), "Apple_partition_scheme");
    // An unknown table type gives an empty name, not an error.
    EXPECT_EQ(schemeName("atari"), "");
}

// GUIDs match in either case, and an unknown one comes back in capitals. MBR types match with or
// without 0x and a leading zero, so 0x7 equals 7; an unknown one such as 0x83 stays a number.
TEST(PartitionTypes, PartitionContents)
{
    struct Case {
        const char* table;
        const char* type;
        // nullopt marks the extended partitions of an MBR, types 0x5, 0xf and 0x85, which are
        // containers for logical partitions and hold no volume of their own.
        std::optional<std::string> content;
    };
    const Case cases[] = {
        { "gpt", "c12a7328-f81f-11d2-ba4b-00a0c93ec93b", "EFI" },
        { "gpt", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft Basic Data" },
        { "gpt", "e3c9e316-0b5c-4db8-817d-f92df00215ae", "Microsoft Reserved" },
        { "gpt", "7c3457ef-0000-11aa-aa11-00306543ecac", "Apple_APFS" },
        { "gpt", "48465300-0000-11aa-aa11-00306543ecac", "Apple_HFS" },
        { "gpt", "426f6f74-0000-11aa-aa11-00306543ecac", "Apple_Boot" },
        { "gpt", "0fc63daf-8483-4772-8e79-3d69d8477de4", "0FC63DAF-8483-4772-8E79-3D69D8477DE4" },
        { "dos", "0x7", "Windows_NTFS" },
        { "dos", "7", "Windows_NTFS" },
        { "dos", "0x0b", "DOS_FAT_32" },
        { "dos", "c", "DOS_FAT_32" },
        { "dos", "0xef", "EFI" },
        { "dos", "0x83", "0x83" },
        { "dos", "0x5", std::nullopt },
        { "dos", "0xf", std::nullopt },
        { "dos", "0x85", std::nullopt },
    };
    // Compares optionals, so a missing content and an empty one would not count as equal.
    for (const Case& row : cases)
        EXPECT_EQ(partitionContent(row.table, row.type), row.content) << row.table << " " << row.type;
}

TEST(PartitionTypes, WholeDiskContentsAndVolumeKinds)
{
    EXPECT_EQ(wholeDiskContent("ntfs", ""), "Windows_NTFS");
    EXPECT_EQ(wholeDiskContent("vfat", "FAT32"), "DOS_FAT_32");
    EXPECT_EQ(wholeDiskContent("vfat", "FAT16"), "DOS_FAT_16");
    // exFAT shares the content name with NTFS, just as both share MBR type 7. Only the volume kind
    // below tells them apart.
    EXPECT_EQ(wholeDiskContent("exfat", "1.0"), "Windows_NTFS");
    EXPECT_EQ(volumeKind("vfat"), "msdos");
    EXPECT_EQ(volumeKind("hfsplus"), "hfs");
    EXPECT_EQ(volumeKind("ntfs"), "ntfs");
    EXPECT_EQ(volumeKind("exfat"), "exfat");
    EXPECT_EQ(volumeKind("apfs"), "apfs");
    // A file system without a name of its own in the mapping keeps the name it came with, while
    // swap and RAID members have no kind because they are no mountable volumes.
    EXPECT_EQ(volumeKind("ext4"), "ext4");
    EXPECT_EQ(volumeKind("swap"), "");
    EXPECT_EQ(volumeKind("linux_raid_member"), "");
    EXPECT_EQ(volumeKind(""), "");
    // The part after the dot names the driver. A bare fuseblk may come from any other FUSE file
    // system and must not count as ours.
    EXPECT_TRUE(isDriverMountType("fuse.brelvaro"));
    EXPECT_TRUE(isDriverMountType("fuseblk.brelvaro"));
    EXPECT_FALSE(isDriverMountType("fuseblk"));
    EXPECT_FALSE(isDriverMountType("brelvaro"));
}

TEST(LockKey, NameAsTheDiskManagerComposesIt)
{
    // The first two strings are trimmed and joined by one blank; the third is ignored as long as
    // they give a name.
    EXPECT_EQ(diskName({ " SanDisk\t", "Ultra ", "x", false }), "SanDisk Ultra");
    EXPECT_EQ(diskName({ "", "Cruzer", "", false }), "Cruzer");
    // The third string steps in when the first two are empty, and both trailing Media words are
    // dropped.
    EXPECT_EQ(diskName({ "", "", "Generic Media Media", false }), "Generic");
    EXPECT_EQ(diskName({ "", "", "", true }), "Disk-Image");
    // A string of blanks counts as empty. With nothing left, the last value decides between
    // Disk-Image and Laufwerk.
    EXPECT_EQ(diskName({ " ", "", "", false }), "Laufwerk");
    // The explicit length fixes the input at two bytes, which become two lower-case hex digits
    // each: 01 and ab. An empty byte string still leaves the second separator in place.
    EXPECT_EQ(lockKey("Stick", 1024, std::string("\x01\xab", 2)), "Stick|1024|01ab");
    EXPECT_EQ(lockKey("disk.img", 0, ""), "disk.img|0|");
}

TEST(DiskScan, NamesInNaturalOrder)
{
    std::vector<std::string> names = { "loop10", "sdb", "loop2", "loop1", "sda" };
    // Runs of digits compare as numbers, so loop2 comes before loop10, which plain string order
    // would reverse.
    std::sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (std::vector<std::string> { "loop1", "loop2", "loop10", "sda", "sdb" }));
}

TEST(EraseFormat, FormatsLabelsAndSizes)
{
    EXPECT_EQ(parseEraseFormat("ExFAT"), EraseFormat::exFAT);
    EXPECT_EQ(parseEraseFormat("FAT32"), EraseFormat::fat32);
    for (const char* refused : { "APFS", "JHFS+" }) {
        try {
            parseEraseFormat(refused);
            // Reached only when nothing was thrown; without it an accepted format would pass
            // unnoticed.
            ADD_FAILURE() << refused;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.status(), Exit::failed);
            // The whole sentence is compared, including the promise that nothing was changed, so a
            // new wording must be carried over here.
            EXPECT_EQ(std::string(error.what()),
                      std::string("„") + refused + "“ kann unter Linux nicht angelegt werden. Es wurde nichts verändert.");
        }
    }
    // The spelling is case-sensitive: ExFAT is accepted above, exfat is not.
    EXPECT_THROW(parseEraseFormat("exfat"), ToolError);

    // FAT32 labels are put in capitals and lose letters outside ASCII, so the Ü disappears instead
    // of turning into U.
    EXPECT_EQ(reducedLabel(EraseFormat::fat32, "Übung"), "BUNG");
    EXPECT_EQ(reducedLabel(EraseFormat::fat32, "Neue Daten"), "NEUE DATEN");
    EXPECT_EQ(reducedLabel(EraseFormat::fat32, ""), "NO NAME");
    // Cut to 11 characters, the limit of an exFAT label; the blanks count.
    EXPECT_EQ(reducedLabel(EraseFormat::exFAT, "Ein sehr langer Name"), "Ein sehr la");
    EXPECT_EQ(reducedLabel(EraseFormat::exFAT, "Daten"), "Daten");

    constexpr std::uint64_t MiB = 1024 * 1024;
    // A true result means the size is refused. With sectors of 512 bytes the FAT32 limit lies at
    // exactly 64 MiB.
    EXPECT_TRUE(sizeProblem(EraseFormat::fat32, 63 * MiB, 512));
    EXPECT_FALSE(sizeProblem(EraseFormat::fat32, 64 * MiB, 512));
    // A cluster is at least one sector, so 128 MiB in 4096-byte sectors gives at most 32768
    // clusters, too few for FAT32, which needs 65525.
    EXPECT_TRUE(sizeProblem(EraseFormat::fat32, 128 * MiB, 4096));
    EXPECT_TRUE(sizeProblem(EraseFormat::exFAT, 15 * MiB, 512));
    EXPECT_FALSE(sizeProblem(EraseFormat::exFAT, 16 * MiB, 512));
    EXPECT_FALSE(sizeProblem(EraseFormat::exFAT, 1024 * MiB, 4096));
}

TEST(MountPoints, LabelsBecomeOnePathComponent)
{
    EXPECT_EQ(MountPoints::componentFor("Daten", "sdb1"), "Daten");
    EXPECT_EQ(MountPoints::componentFor("Fotos 2024", "sdb1"), "Fotos 2024");
    // A slash would start another directory level, so it becomes an underscore, as does a newline.
    EXPECT_EQ(MountPoints::componentFor("a/b", "sdb1"), "a_b");
    EXPECT_EQ(MountPoints::componentFor("Zeile\nzwei", "sdb1"), "Zeile_zwei");
    // An empty label and the two dot names cannot name a new directory, since they mean the parent
    // directory itself or the one above. The device name takes their place.
    EXPECT_EQ(MountPoints::componentFor("", "sdb1"), "sdb1");
    EXPECT_EQ(MountPoints::componentFor("..", "sdb1"), "sdb1");
    EXPECT_EQ(MountPoints::componentFor(".", "sdb1"), "sdb1");
    // Trailing blanks are cut off, while those inside a label stay, as in Fotos 2024.
    EXPECT_EQ(MountPoints::componentFor("Name  ", "sdb1"), "Name");
}
