// eraseDisk and eraseVolume on loop disks: the new tables as sfdisk reads
// them back, the new file systems as the peers' checkers see them, a
// neighbour partition left byte for byte, and refusals that change nothing.
#include <unistd.h>

#include "tests/diskutil/MountFixture.h"

namespace {
constexpr std::uint64_t MiB = 1024 * 1024;
// Sizes are in sectors of 512 bytes: 81920 are 40 MiB and 204800 are 100 MiB. The second partition
// starts right behind the first, at 2048 + 81920 = 83968, so a write that strays past a boundary
// lands in the neighbour.
const char* const ntfsAndExfat = "label: gpt\nstart=2048, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                                 "start=83968, size=204800, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";

// Two lower-case digits for a byte, high half first: "/tmp" becomes "2f746d70". The loop reads
// unsigned bytes because the UTF-8 bytes of an umlaut would be negative as plain char and index
// outside the digits.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The lock key the disk manager computes for a loop disk: its image's name, size and path.
std::string keyOf(const LoopDisk& disk)
{
    // The 160 MiB disk gives "disk.img|167772160|" followed by the path in hex, which keeps a | or
    // a quote in the path from disturbing the fields.
    return "disk.img|" + std::to_string(disk.sizeBytes()) + "|" + hex(disk.image().string());
}

// sha256sum prints the digest, then a space and the name; the part before the first space is kept.
std::string digestOf(const std::string& device)
{
    const std::string out = runCommand("sha256sum " + shellQuoted(device)).output;
    return out.substr(0, out.find(' '));
}

// Supplies the two-partition disk that the erase and refusal tests start from.
class EraseTest : public DiskutilMountTest {
protected:
    // 160 MiB: a 40 MiB NTFS partition and a 100 MiB exFAT partition.
    LoopDisk& preparedDisk()
    {
        LoopDisk& disk = addDisk(160 * MiB, ntfsAndExfat);
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function that returns a reference.
        EXPECT_TRUE(disk.format(disk.path(1), std::string(BRELVARO_MKFS) + " -t ntfs -F -L Alt {}"));
        EXPECT_TRUE(disk.format(disk.path(2), "mkfs.exfat -L Bilder {}"));
        return disk;
    }
};

// One combination of file system and partition scheme, with what the partition table and the
// checker must say afterwards. fsck ends in a space because the device path is appended directly.
struct EraseDiskCase {
    const char* name;
    const char* format;
    const char* scheme;
    const char* dumpLabel;
    const char* type;   // in sfdisk --dump
    const char* fsck;   // run on the new partition; exit 0 expected
};

// GoogleTest calls this to print a parameter; without it, a failing row would show up as raw
// bytes.
void PrintTo(const EraseDiskCase& row, std::ostream* out) { *out << row.name; }

const EraseDiskCase eraseDiskCases[] = {
    { "gpt_exfat", "ExFAT", "GPT", "label: gpt", "type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "fsck.exfat -n " },
    { "gpt_fat32", "FAT32", "GPT", "label: gpt", "type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "fsck.fat -n " },
    { "mbr_exfat", "ExFAT", "MBR", "label: dos", "type=7", "fsck.exfat -n " },
    { "mbr_fat32", "FAT32", "MBR", "label: dos", "type=c", "fsck.fat -n " },
};

class EraseDisk : public EraseTest, public ::testing::WithParamInterface<EraseDiskCase> {};

// Starts from a disk with two partitions, one of them mounted, so the test also shows that the old
// layout is gone from both the table and the kernel.
TEST_P(EraseDisk, LaysDownOnePartitionFromOneMebibyte)
{
    const EraseDiskCase& row = GetParam();
    LoopDisk& disk = preparedDisk();
    // The desktop's own mount is taken down by the erase.
    ASSERT_EQ(diskutil("mount " + disk.partition(2)).exitStatus, 0);

    // The key is computed from the very disk being erased, so it must match; the refusal cases
    // below cover a mismatch.
    const CommandResult erase = diskutil(std::string("eraseDisk ") + row.format + " 'Neue Daten' " + row.scheme + " " +
                                         disk.name() + " --expect-key " + shellQuoted(keyOf(disk)));
    ASSERT_EQ(erase.exitStatus, 0) << erase.output;
    EXPECT_TRUE(mountOf(disk.path(2)).target.empty());

    const std::string dump = runCommand("sfdisk --dump " + disk.path()).output;
    EXPECT_NE(dump.find(row.dumpLabel), std::string::npos) << dump;
    // Sector 2048 times 512 bytes is the one mebibyte in the test's name.
    EXPECT_NE(dump.find(disk.path(1) + " : start=        2048, size="), std::string::npos) << dump;
    EXPECT_NE(dump.find(row.type), std::string::npos) << dump;
    EXPECT_EQ(dump.find(disk.path(2) + " :"), std::string::npos) << dump;
    // A correct table is not enough: the kernel must have dropped the old second partition too, or
    // its node would point into the new one.
    EXPECT_FALSE(std::filesystem::exists("/sys/block/" + disk.name() + "/" + disk.partition(2)));
    // The kernel's node is the table's partition.
    const std::string start = runCommand("cat /sys/block/" + disk.name() + "/" + disk.partition(1) + "/start").output;
    EXPECT_EQ(start, "2048\n");
    // The -n option makes the checkers report without repairing, so a faulty file system cannot be
    // mended by the check itself.
    const CommandResult check = runCommand(row.fsck + disk.path(1) + " 2>&1");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    const std::string label = runCommand("blkid -o value -s LABEL " + disk.path(1)).output;
    // The label is expected in capitals on FAT32 and as typed on exFAT.
    EXPECT_EQ(label, std::string(row.format) == "FAT32" ? "NEUE DATEN\n" : "Neue Daten\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, EraseDisk, ::testing::ValuesIn(eraseDiskCases));

TEST_F(EraseTest, EraseVolumeLeavesTheOtherPartitionAsItWas)
{
    LoopDisk& disk = preparedDisk();
    const std::string before = digestOf(disk.path(1));
    // Keeps partition 1's line from the dump, so that start, size, type and identifiers can be
    // compared as text after the erase.
    const std::string firstLine = [&] {
        const std::string dump = runCommand("sfdisk --dump " + disk.path() + " | grep " + disk.path(1)).output;
        return dump;
    }();

    const CommandResult erase = diskutil("eraseVolume FAT32 Karte " + disk.partition(2) + " --expect-key " +
                                         shellQuoted(keyOf(disk)));
    ASSERT_EQ(erase.exitStatus, 0) << erase.output;
    EXPECT_EQ(digestOf(disk.path(1)), before);
    EXPECT_EQ(runCommand("sfdisk --dump " + disk.path() + " | grep " + disk.path(1)).output, firstLine);
    const CommandResult check = runCommand("fsck.fat -n " + disk.path(2) + " 2>&1");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_EQ(runCommand("blkid -o value -s TYPE " + disk.path(2)).output, "vfat\n");
}

// One request that must be turned down. The mount and swap flags prepare partition 1 beforehand;
// swap has a default so that rows without it can leave it out.
struct RefusalCase {
    const char* name;
    std::uint64_t sizeBytes;  // 0: the prepared 160 MiB disk
    bool mountElsewhere;      // partition 1 read-only under a directory of the test
    const char* arguments;    // {disk}, {p1} and {key} are filled in
    const char* reason;
    bool swap = false;        // partition 1 used as swap
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

// Rows using {p1} keep size 0, since just the prepared disk comes with partitions. Partition 1 has
// 40 MiB, which must be too small for FAT32, as must the whole 48 MiB disk. The quotes round sda;x
// deliver it to the tool as one word instead of letting the shell split the line at the semicolon.
const RefusalCase refusals[] = {
    { "key_mismatch", 0, false, "eraseDisk ExFAT X GPT {disk} --expect-key 'disk.img|1|00'", "nicht mehr das ausgewählte" },
    { "too_small_for_fat32", 48 * MiB, false, "eraseDisk FAT32 X MBR {disk} --expect-key {key}", "zu klein" },
    { "too_small_partition", 0, false, "eraseVolume FAT32 X {p1}", "zu klein" },
    { "apfs", 0, false, "eraseDisk APFS X GPT {disk}", "„APFS“ kann unter Linux nicht angelegt werden." },
    { "jhfs", 0, false, "eraseVolume JHFS+ X {p1}", "„JHFS+“ kann unter Linux nicht angelegt werden." },
    { "disk_mounted_elsewhere", 0, true, "eraseDisk ExFAT X GPT {disk}", "eingehängt" },
    { "volume_mounted_elsewhere", 0, true, "eraseVolume ExFAT X {p1}", "eingehängt" },
    { "disk_used_as_swap", 0, false, "eraseDisk ExFAT X GPT {disk}", "Auslagerungsspeicher", true },
    { "parent_path", 0, false, "eraseDisk ExFAT X GPT ../sda", "kein gültiger Gerätename" },
    { "shell_word", 0, false, "eraseVolume ExFAT X 'sda;x'", "kein gültiger Gerätename" },
    { "partition_as_disk", 0, false, "eraseDisk ExFAT X GPT {p1}", "kein Laufwerk" },
};

class EraseRefusal : public EraseTest, public ::testing::WithParamInterface<RefusalCase> {};

// Searches from the start again after a replacement, so the value must not contain the field
// itself or the loop would not end.
std::string filled(std::string text, const std::string& field, const std::string& value)
{
    for (std::size_t at; (at = text.find(field)) != std::string::npos;)
        text.replace(at, field.size(), value);
    return text;
}

// Takes a digest of the image before and after the refused command; the exit status, the reason
// and the assurance that nothing was changed must all agree with it.
TEST_P(EraseRefusal, ChangesNothing)
{
    const RefusalCase& row = GetParam();
    LoopDisk& disk = row.sizeBytes ? addDisk(row.sizeBytes, "") : preparedDisk();
    ASSERT_TRUE(disk.attached());
    ScopedTempDir elsewhere("brelvaro-elsewhere");
    if (row.mountElsewhere) {
        // Mounted read-only so that the mount itself does not alter the image between the two
        // digests.
        ASSERT_EQ(runCommand("ntfs-3g -o ro " + disk.path(1) + " " + shellQuoted(elsewhere.path().string())).exitStatus, 0);
    }
    if (row.swap) {
        ASSERT_EQ(runCommand("mkswap " + disk.path(1) + " >/dev/null && swapon " + disk.path(1)).exitStatus, 0);
    }
    // The kernel pages out to an active swap area whenever memory runs short
    // anywhere on the machine; all of the area but its first page, which
    // holds the signature, is the kernel's to write.
    const auto digest = [&] {
        if (!row.swap)
            return disk.imageDigest();
        const std::string partition = "/sys/block/" + disk.name() + "/" + disk.partition(1);
        // sysfs counts in units of 512 bytes. Start 2048 and size 81920 give 1048576 and 41943040;
        // with a page of 4096 bytes, the digest leaves out 41938944 bytes from 1052672 on.
        const std::uint64_t start = std::stoull(runCommand("cat " + partition + "/start").output) * 512;
        const std::uint64_t size = std::stoull(runCommand("cat " + partition + "/size").output) * 512;
        const std::uint64_t header = std::uint64_t(::sysconf(_SC_PAGESIZE));
        return disk.imageDigestWithout(start + header, size - header);
    };
    // Taken after mounting and mkswap, so the changes made by the preparation belong to the
    // baseline.
    const std::string before = digest();
    std::string arguments = filled(row.arguments, "{disk}", disk.name());
    arguments = filled(arguments, "{p1}", disk.partition(1));
    // The key contains |, which the shell would read as a pipe if it were not quoted.
    arguments = filled(arguments, "{key}", shellQuoted(keyOf(disk)));

    const CommandResult erase = diskutil(arguments);
    EXPECT_EQ(erase.exitStatus, 1) << erase.output;
    EXPECT_NE(erase.output.find(row.reason), std::string::npos) << erase.output;
    EXPECT_NE(erase.output.find("Es wurde nichts verändert."), std::string::npos) << erase.output;
    EXPECT_EQ(digest(), before);
    if (row.mountElsewhere) {
        // The refusal must also leave the foreign mount in place, not just the bytes on the disk.
        EXPECT_EQ(mountOf(disk.path(1)).target, elsewhere.path().string());
        // The temporary folder goes out of scope at the end of the test body, so the mount on it
        // has to be gone by then.
        disk.unmountAll();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseRefusal, ::testing::ValuesIn(refusals));
} // namespace
