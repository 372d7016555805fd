// mount, unmount and eject on loop disks: which driver takes a volume, who
// owns its files, forced unmounts with open files, and an eject that leaves
// no partition nodes behind.
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/diskutil/MountFixture.h"
#include "tools/brelvaro-diskutil/PartitionTypes.h"
#include "tools/brelvaro-diskutil/Unmounter.h"

using namespace brelvaro::diskutil;

namespace {
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr uid_t desktopUid = 65534;
const char* const twoPartitions = "label: gpt\nstart=2048, size=65536, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                                  "start=67584, size=65536, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";

struct RouteCase {
    const char* name;
    const char* fileSystem; // "ntfs" (our formatter) or "exfat" (mkfs.exfat)
    bool marker;
    const char* requestFormat; // a waiting format request for the partition; nullptr for none
    bool readOnlyLoop;
    bool byDriver;
    bool readOnly;
};

void PrintTo(const RouteCase& row, std::ostream* out) { *out << row.name; }

std::string readLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

const RouteCase routes[] = {
    { "ntfs_with_marker", "ntfs", true, nullptr, false, true, false },
    { "request_without_marker", "exfat", false, "ntfs", false, true, false },
    { "ntfs_without_marker", "ntfs", false, nullptr, false, false, true },
    { "exfat_with_marker", "exfat", true, nullptr, false, false, false },
    { "ntfs_on_read_only_loop", "ntfs", true, nullptr, true, true, true },
};

class MountRouting : public DiskutilMountTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(MountRouting, ChoosesTheDriverAndTheOwner)
{
    const RouteCase& row = GetParam();
    m_run.environment = "PKEXEC_UID=" + std::to_string(desktopUid);
    // Formatted before a read-only loop is attached over the same image.
    LoopDisk& disk = addDisk(80 * MiB, twoPartitions);
    ASSERT_TRUE(disk.attached());
    const std::string mkfs = std::string(row.fileSystem) == "ntfs" ? std::string(BRELVARO_MKFS) + " -t ntfs -F -L Daten {}"
                                                                   : std::string("mkfs.exfat -L Daten {}");
    ASSERT_TRUE(disk.format(disk.path(1), mkfs));
    LoopDisk* target = &disk;
    if (row.readOnlyLoop) {
        disk.detach();
        target = &m_disks.emplace_back(disk.image(), true);
        ASSERT_TRUE(target->attached());
    }
    if (row.marker) {
        placeMarker();
    }
    if (row.requestFormat) {
        placeFormatRequest(target->partition(1), 32 * MiB, row.requestFormat, "Daten");
    }

    const CommandResult mount = diskutil("mount " + target->partition(1));
    ASSERT_EQ(mount.exitStatus, 0) << mount.output;
    const Mounted mounted = mountOf(target->path(1));
    EXPECT_EQ(mounted.target, m_run.mediaRoot + "/nobody/Daten") << mount.output;
    EXPECT_EQ(brelvaro::diskutil::isDriverMountType(mounted.type), row.byDriver) << mounted.type;
    EXPECT_EQ(mounted.readOnly(), row.readOnly) << mounted.options;
    struct stat status {};
    ASSERT_EQ(::stat(mounted.target.c_str(), &status), 0);
    if (!row.readOnly) {
        const std::string file = mounted.target + "/neu.txt";
        std::ofstream(file) << "Inhalt";
        ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_uid, desktopUid);
    }
    if (row.requestFormat) {
        EXPECT_FALSE(std::filesystem::exists(containerFile("format-auftrag.plist")));
    }

    const CommandResult unmount = diskutil("unmount " + target->partition(1));
    EXPECT_EQ(unmount.exitStatus, 0) << unmount.output;
    EXPECT_TRUE(mountOf(target->path(1)).target.empty());
    EXPECT_FALSE(std::filesystem::exists(mounted.target));
    // Again: nothing is mounted, which is no failure.
    EXPECT_EQ(diskutil("unmount " + target->partition(1)).exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, MountRouting, ::testing::ValuesIn(routes));

TEST_F(DiskutilMountTest, ForcedUnmountGetsPastAnOpenFile)
{
    LoopDisk& disk = addDisk(80 * MiB, twoPartitions);
    ASSERT_TRUE(disk.format(disk.path(1), std::string(BRELVARO_MKFS) + " -t ntfs -F -L Offen {}"));
    placeMarker();
    ASSERT_EQ(diskutil("mount " + disk.partition(1)).exitStatus, 0);
    const Mounted mounted = mountOf(disk.path(1));
    ASSERT_TRUE(brelvaro::diskutil::isDriverMountType(mounted.type)) << mounted.type;
    const int held = ::open((mounted.target + "/offen.txt").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(held, 0);

    const CommandResult plain = diskutil("unmount " + disk.partition(1));
    EXPECT_EQ(plain.exitStatus, 1) << plain.output;
    EXPECT_FALSE(mountOf(disk.path(1)).target.empty());

    const CommandResult forced = diskutil("unmount force " + mounted.target);
    EXPECT_EQ(forced.exitStatus, 0) << forced.output;
    EXPECT_TRUE(mountOf(disk.path(1)).target.empty());
    // The detached volume lets go of the device with its last open file.
    ::close(held);
    EXPECT_TRUE(brelvaro::diskutil::Unmounter::waitUntilFree(disk.path(1), std::chrono::seconds(30)))
        << "the device is still held";
}

TEST_F(DiskutilMountTest, EjectLeavesNoNodesBehind)
{
    LoopDisk& disk = addDisk(80 * MiB, twoPartitions);
    ASSERT_TRUE(disk.format(disk.path(1), "mkfs.exfat -L Eins {}"));
    ASSERT_TRUE(disk.format(disk.path(2), std::string(BRELVARO_MKFS) + " -t ntfs -F -L Zwei {}"));
    placeMarker();
    ASSERT_EQ(diskutil("mount " + disk.partition(1)).exitStatus, 0);
    ASSERT_EQ(diskutil("mount " + disk.partition(2)).exitStatus, 0);

    const CommandResult eject = diskutil("eject " + disk.name());
    EXPECT_EQ(eject.exitStatus, 0) << eject.output;
    // The image is attached nowhere now.
    EXPECT_EQ(runCommand("losetup -n -j " + shellQuoted(disk.image().string())).output, "");
    EXPECT_TRUE(std::filesystem::is_empty(m_run.mediaRoot + "/root"));
    // The nodes went with it. Another test may take the loop device's
    // number at any moment (it then has nodes of its own); the kernel counts
    // every attach and detach in diskseq, so what is seen between two equal
    // readings of it, with no image behind the device, belongs to the eject.
    const std::string block = "/sys/block/" + disk.name();
    const std::string sequence = readLine(block + "/diskseq");
    const bool free = readLine(block + "/loop/backing_file").empty();
    const bool first = std::filesystem::exists(block + "/" + disk.partition(1));
    const bool second = std::filesystem::exists(block + "/" + disk.partition(2));
    const int listed = diskutil("list -plist " + disk.name()).exitStatus;
    if (free && readLine(block + "/diskseq") == sequence) {
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        EXPECT_EQ(listed, 1);
    }
}

TEST_F(DiskutilMountTest, RefusesWithoutRootAndOnBadNames)
{
    EXPECT_EQ(runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(BRELVARO_DISKUTIL) +
                         " mount loop0p1 2>/dev/null")
                  .exitStatus,
              77);
    for (const char* bad : { "'../sda'", "'sda;x'" }) {
        EXPECT_EQ(diskutil(std::string("mount ") + bad).exitStatus, 1);
        EXPECT_EQ(diskutil(std::string("unmount ") + bad).exitStatus, 1);
        EXPECT_EQ(diskutil(std::string("eject ") + bad).exitStatus, 1);
    }
}
} // namespace
