// The disk manager's own command lines, written for macOS's diskutil, run
// with this tool in its place: the same words, quoting and shell glue, from
// erasing a disk to ejecting it.
#include "tests/diskutil/MountFixture.h"
#include "tests/diskutil/PlistJson.h"
#include "tools/brelvaro-diskutil/Mounter.h"
#include "tools/brelvaro-diskutil/Process.h"

using namespace brelvaro::diskutil;

namespace {
constexpr std::uint64_t MiB = 1024 * 1024;

// Replaces the occurrences from left to right and continues behind the inserted text, so a
// replacement that contains the search word is not replaced again. The search word must not be
// empty, because it would then match at every position.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Translates a macOS command line to the loop disk of the test and runs it in a shell, with the
// test's own places in the environment.
class CommandLines : public DiskutilMountTest {
protected:
    // The line as the manager builds it on macOS, for disk4 and its first slice.
    CommandResult runLine(const std::string& macLine, const LoopDisk& disk) const
    {
        std::string line = replaced(macLine, "/usr/sbin/diskutil", BRELVARO_DISKUTIL);
        // The slice has to be replaced before the disk. The other way round, "disk4s1" would turn
        // into something like "loop0s1", which is not how Linux names a partition.
        line = replaced(line, "disk4s1", disk.partition(1));
        line = replaced(line, "disk4", disk.name());
        // The variables are exported rather than put in front of a command, because a line can
        // hold several diskutil calls joined by || or ; and a prefix would reach just the first.
        const std::string environment = "export BRELVARO_MEDIA_ROOT=" + shellQuoted(m_run.mediaRoot) +
                                        " BRELVARO_DISKUTIL_STATE=" + shellQuoted(m_run.stateDir) +
                                        " BRELVARO_CONTAINER=" + shellQuoted(m_run.container) +
                                        " BRELVARO_MOUNT_HELPER=" + shellQuoted(MOUNT_BRELVARO) + "; ";
        // The quoting makes the whole script a single argument of sh -c, so its own quotes and
        // operators are left for the inner shell.
        return runCommand("/bin/sh -c " + shellQuoted(environment + line) + " 2>&1");
    }
};

// One disk goes through the whole sequence, and later steps build on the state that earlier ones
// leave behind, so the order of the calls matters.
TEST_F(CommandLines, FromEraseToEject)
{
    LoopDisk& disk = addDisk(100 * MiB, "");
    ASSERT_TRUE(disk.attached());

    CommandResult erase = runLine("/usr/sbin/diskutil eraseDisk 'ExFAT' 'Neue Daten' GPT disk4", disk);
    ASSERT_EQ(erase.exitStatus, 0) << erase.output;
    const CommandResult list = runLine("/usr/sbin/diskutil list -plist disk4", disk);
    ASSERT_EQ(list.exitStatus, 0) << list.output;
    const nlohmann::json listing = plistAsJson(list.output);
    ASSERT_EQ(listing["AllDisksAndPartitions"][0]["Partitions"].size(), 1u) << list.output;
    EXPECT_EQ(listing["AllDisksAndPartitions"][0]["Partitions"][0]["DeviceIdentifier"], disk.partition(1));

    // The remount after a format: forced unmount of what is not mounted, then mount.
    const CommandResult remount = runLine("/usr/sbin/diskutil unmount force '/dev/disk4s1' >/dev/null 2>&1; "
                                          "/usr/sbin/diskutil mount '/dev/disk4s1' 2>&1",
                                          disk);
    EXPECT_EQ(remount.exitStatus, 0) << remount.output;
    const Mounted mounted = mountOf(disk.path(1));
    ASSERT_EQ(mounted.target, m_run.mediaRoot + "/root/Neue Daten") << remount.output;

    // The volume name contains a space, so the mount path must be quoted before it goes into a
    // line.
    const std::string target = shellQuoted(mounted.target);
    // umount runs only if diskutil fails, and "; true" discards the result of rmdir, so the exit
    // status speaks for the unmounting alone.
    const CommandResult unmount = runLine("(/usr/sbin/diskutil unmount " + target + " || /sbin/umount " + target +
                                              ") && (/bin/rmdir " + target + " 2>/dev/null; true)",
                                          disk);
    EXPECT_EQ(unmount.exitStatus, 0) << unmount.output;
    EXPECT_TRUE(mountOf(disk.path(1)).target.empty());
    EXPECT_FALSE(std::filesystem::exists(mounted.target));

    const CommandResult mount = runLine("/usr/sbin/diskutil mount disk4s1", disk);
    EXPECT_EQ(mount.exitStatus, 0) << mount.output;
    // target is still the path of the first mount. The forced unmount therefore also relies on the
    // second mount having used the same folder again.
    erase = runLine("(/usr/sbin/diskutil unmount force " + target + " || /sbin/umount -f " + target +
                        ") && /usr/sbin/diskutil eraseVolume 'FAT32' 'KARTE' disk4s1",
                    disk);
    EXPECT_EQ(erase.exitStatus, 0) << erase.output;
    // With -p, blkid probes the device itself instead of answering from its cache, which could
    // still hold the old label.
    EXPECT_EQ(runCommand("blkid -p -o value -s LABEL " + disk.path(1)).output, "KARTE\n");

    // FAT needs the kernel's vfat or a FAT driver for FUSE; without both the reason is given.
    const CommandResult fat = runLine("/usr/sbin/diskutil mount disk4s1", disk);
    if (brelvaro::diskutil::kernelHasFileSystem("vfat") || !brelvaro::diskutil::findProgram({ "fusefat" }).empty()) {
        EXPECT_EQ(fat.exitStatus, 0) << fat.output;
    } else {
        EXPECT_EQ(fat.exitStatus, 1) << fat.output;
        EXPECT_NE(fat.output.find("FAT-Laufwerke kann dieses System nicht einbinden"), std::string::npos) << fat.output;
        EXPECT_TRUE(mountOf(disk.path(1)).target.empty());
    }
    // Eject must succeed in both cases, with the FAT volume mounted or not.
    const CommandResult eject = runLine("/usr/sbin/diskutil eject disk4", disk);
    EXPECT_EQ(eject.exitStatus, 0) << eject.output;
    // losetup -j lists the loop devices backed by the image; empty output means that the disk is
    // detached.
    EXPECT_EQ(runCommand("losetup -n -j " + shellQuoted(disk.image().string())).output, "");
}
} // namespace
