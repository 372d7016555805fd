// handoff and driver: the format hand-off to the driver over the shared
// container after an erase, as the disk manager runs it, and the marker.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/diskutil/MountFixture.h"
#include "tools/brelvaro-diskutil/PartitionTypes.h"

using namespace brelvaro::diskutil;

namespace {
constexpr std::uint64_t MiB = 1024 * 1024;

// Drops trailing newlines first, so output ending in a blank line still yields its last text:
// "a\nb\n\n" gives "b". Empty output gives an empty string.
std::string lastLine(const std::string& output)
{
    std::string text = output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// A row without fsck is checked by its mount instead: driver type, write access and folder name.
struct HandOffCase {
    const char* format;      // the hand-off's format value
    const char* eraseFormat; // the erase before it
    const char* blkidType;   // what the partition holds afterwards
    const char* fsck;        // nullptr: checked by mounting through the driver
};

void PrintTo(const HandOffCase& row, std::ostream* out) { *out << row.format; }

// In the ntfs row the partition holds exFAT before the hand-off, so finding ntfs afterwards proves
// that it was formatted anew. In the other two rows the type is the same before and after.
const HandOffCase handOffs[] = {
    { "ntfs", "ExFAT", "ntfs", nullptr },
    { "exfat", "ExFAT", "exfat", "fsck.exfat -n " },
    { "fat32", "FAT32", "vfat", "fsck.fat -n " },
};

class HandOff : public DiskutilMountTest, public ::testing::WithParamInterface<HandOffCase> {};

// Erases the disk, hands the format request over and then looks at three things: the driver's
// reply, the mount and what is on the partition.
TEST_P(HandOff, TheDriverFormatsDuringTheMount)
{
    const HandOffCase& row = GetParam();
    LoopDisk& disk = addDisk(100 * MiB, "");
    ASSERT_TRUE(disk.attached());
    const CommandResult erase =
        diskutil(std::string("eraseDisk ") + row.eraseFormat + " BRELVARO GPT " + disk.name());
    ASSERT_EQ(erase.exitStatus, 0) << erase.output;

    const CommandResult handOff = diskutil(std::string("handoff ") + row.format + " Daten " + disk.partition(1));
    EXPECT_EQ(handOff.exitStatus, 0) << handOff.output;
    // The reply is expected as the last line, behind whatever the tool prints before it.
    EXPECT_EQ(lastLine(handOff.output), "Rückmeldung: ok") << handOff.output;
    // The request must not be left behind, where a later mount could find it again.
    EXPECT_FALSE(std::filesystem::exists(containerFile("format-auftrag.plist")));

    if (!row.fsck) {
        const Mounted mounted = mountOf(disk.path(1));
        EXPECT_TRUE(brelvaro::diskutil::isDriverMountType(mounted.type)) << mounted.type << handOff.output;
        EXPECT_FALSE(mounted.readOnly());
        // The folder carries the name from the hand-off, Daten, and not BRELVARO from the erase
        // before it.
        EXPECT_EQ(mounted.target, m_run.mediaRoot + "/root/Daten");
    }
    // Unmounting comes before blkid and fsck, so that they see the finished file system and not
    // one still in use.
    ASSERT_EQ(diskutil("unmount " + disk.partition(1)).exitStatus, 0);
    EXPECT_EQ(runCommand("blkid -p -o value -s TYPE " + disk.path(1)).output, std::string(row.blkidType) + "\n");
    if (row.fsck) {
        const CommandResult check = runCommand(std::string(row.fsck) + disk.path(1) + " 2>&1");
        // fsck.exfat of exfatprogs 1.2 cannot read a full 128 KiB up-case
        // table and says so in this one line; all else it checks is clean.
        const bool onlyTheUpcaseComplaint =
            check.output.find("corrupted upcase table 0 (expected: ") != std::string::npos &&
            check.output.find(": clean. directories 1, files 0") != std::string::npos;
        // The exception needs both phrases and applies to the exfat row alone; fat32 has to pass
        // with exit status 0.
        EXPECT_TRUE(check.exitStatus == 0 || (std::string(row.format) == "exfat" && onlyTheUpcaseComplaint))
            << check.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HandOff, ::testing::ValuesIn(handOffs));

// The name is more than a label: the test compares it to decide which obstacle to set up.
struct HandOffRefusalCase {
    const char* name;
    const char* reason;
};

void PrintTo(const HandOffRefusalCase& row, std::ostream* out) { *out << row.name; }

const HandOffRefusalCase handOffRefusals[] = {
    { "container_not_owned_by_root", "gehört nicht" },
    { "old_result_cannot_be_deleted", "lässt sich nicht löschen" },
};

class HandOffRefusal : public DiskutilMountTest, public ::testing::WithParamInterface<HandOffRefusalCase> {};

TEST_P(HandOffRefusal, WritesNoRequestAndLeavesThePartition)
{
    const HandOffRefusalCase& row = GetParam();
    LoopDisk& disk = addDisk(100 * MiB, "");
    // The erase runs while the container is still in order, so the refusal that follows can be put
    // down to the obstacle alone.
    ASSERT_EQ(diskutil("eraseDisk ExFAT BRELVARO GPT " + disk.name()).exitStatus, 0);
    if (std::string(row.name) == "container_not_owned_by_root") {
        // Handing the folder to another user needs root, as do the loop disks themselves.
        ASSERT_EQ(::chown(m_run.container.c_str(), 65534, 65534), 0);
    } else {
        // A folder in the result's place cannot be removed as a file.
        std::filesystem::create_directories(containerFile("format-ergebnis.txt") / "darin");
    }
    // The baseline is taken after the erase, which rewrites the disk.
    const std::string before = disk.imageDigest();

    const CommandResult handOff = diskutil("handoff ntfs Daten " + disk.partition(1));
    EXPECT_EQ(handOff.exitStatus, 1) << handOff.output;
    EXPECT_NE(handOff.output.find(row.reason), std::string::npos) << handOff.output;
    EXPECT_NE(handOff.output.find("Es wurde nichts verändert."), std::string::npos) << handOff.output;
    // A request left in the container could still be carried out at a later mount, so a refused
    // hand-off must not leave one.
    EXPECT_FALSE(std::filesystem::exists(containerFile("format-auftrag.plist")));
    EXPECT_TRUE(mountOf(disk.path(1)).target.empty());
    EXPECT_EQ(disk.imageDigest(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOffRefusal, ::testing::ValuesIn(handOffRefusals));

// Runs both choices twice in a row, because repeating a choice that already applies must succeed
// and leave the marker as it is.
TEST_F(DiskutilMountTest, DriverChoiceSetsAndClearsTheMarker)
{
    // This folder does not exist yet, so the first "driver own" has to create it along with the
    // marker.
    m_run.container += "/neu";
    const std::string marker = m_run.container + "/treiber-aktiv";
    EXPECT_EQ(diskutil("driver own").exitStatus, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(marker));
    EXPECT_EQ(diskutil("driver own").exitStatus, 0);
    EXPECT_EQ(diskutil("driver system").exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(diskutil("driver system").exitStatus, 0);
    // An unknown word gives status 2, which sets wrong usage apart from the refusals that end with
    // 1.
    EXPECT_EQ(diskutil("driver beides").exitStatus, 2);
    // setpriv switches to an unprivileged user and drops the supplementary groups. It starts a
    // program and not a shell line, so env is needed to set the variable.
    EXPECT_EQ(runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups env BRELVARO_CONTAINER=" +
                         shellQuoted(m_run.container) + " " + BRELVARO_DISKUTIL + " driver own 2>&1")
                  .output,
              "Dafür sind Administratorrechte nötig.\n");
}
} // namespace
