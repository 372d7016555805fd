/*
 * Reads mount tables through LibmountMountTable: a prepared file with known lines, the table of
 * the running process, a path that does not exist, and the live table after our own driver has
 * mounted an image. In all of them a mount is compared by its source, path, type and read-only
 * flag, or by some of these. The last test needs access to /dev/fuse and is skipped without it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "app/platform/LibmountMountTable.h"

using namespace brelvaro::platform;

TEST(MountTable, reportsOurDriversFuseMountsAsBrelvaro)
{
    QTemporaryFile mountInfo;
    ASSERT_TRUE(mountInfo.open());
    // Each line holds two sets of options, one for the mount before the dash and one for the file
    // system at the end. The stick is rw in the first and ro in the second, and is expected to be
    // read-only. \040 is the table's octal form of a space. Both fuse.brelvaro and
    // fuseblk.brelvaro become brelvaro, while fuse.sshfs keeps its full type.
    mountInfo.write(
        "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 21 0:45 / /media/anna/Daten rw,nosuid,nodev,relatime shared:2 - fuse.brelvaro /dev/sdb1 "
        "rw,user_id=1000,group_id=1000\n"
        "41 21 0:46 / /media/anna/Alt\\040Platte ro,nosuid,nodev shared:3 - fuseblk.brelvaro /dev/sdc1 "
        "ro,user_id=0,group_id=0\n"
        "42 21 0:47 / /media/anna/Stick rw,relatime shared:4 - vfat /dev/sdd1 ro,fmask=0022\n"
        "43 21 0:48 / /mnt/other rw shared:5 - fuse.sshfs host:/ rw\n");
    // The table is opened again by its file name, so the buffered text has to be in the file by
    // then.
    mountInfo.flush();

    QList<MountEntry> expected = {
        {QStringLiteral("/dev/sda1"), QStringLiteral("/"), QStringLiteral("ext4"), false},
        {QStringLiteral("/dev/sdb1"), QStringLiteral("/media/anna/Daten"), QStringLiteral("brelvaro"), false},
        {QStringLiteral("/dev/sdc1"), QStringLiteral("/media/anna/Alt Platte"), QStringLiteral("brelvaro"), true},
        {QStringLiteral("/dev/sdd1"), QStringLiteral("/media/anna/Stick"), QStringLiteral("vfat"), true},
        {QStringLiteral("host:/"), QStringLiteral("/mnt/other"), QStringLiteral("fuse.sshfs"), false},
    };
    EXPECT_EQ(LibmountMountTable(mountInfo.fileName()).read(), expected);
}

TEST(MountTable, readsThisProcessesTable)
{
    // Without a file name the table of the running process is read. Which mounts it holds depends
    // on the machine, so only / and /proc are looked for.
    QList<MountEntry> entries = LibmountMountTable().read();
    auto root = std::find_if(entries.begin(), entries.end(), [](const MountEntry& entry) {
        return entry.path == u"/";
    });
    ASSERT_NE(root, entries.end());
    EXPECT_FALSE(root->type.isEmpty());
    auto proc = std::find_if(entries.begin(), entries.end(), [](const MountEntry& entry) {
        return entry.path == u"/proc";
    });
    ASSERT_NE(proc, entries.end());
    EXPECT_EQ(proc->type, QStringLiteral("proc"));
}

TEST(MountTable, anUnreadableTableIsEmpty)
{
    // A caller gets an empty list here and no error, so the list alone does not tell a failed read
    // from a table without mounts.
    EXPECT_TRUE(LibmountMountTable(QStringLiteral("/nonexistent/mountinfo")).read().isEmpty());
}

namespace {

// An NTFS image mounted with our driver in a folder of its own; unmounted
// in the destructor, lazily when it is busy, also after a failed test.
class DriverMount {
public:
    // The image is mounted only if it could be formatted, so m_mounted stands for both steps.
    // execute gives a negative number for a program that cannot start, which also leaves it false.
    DriverMount()
    {
        m_image = m_folder.filePath(QStringLiteral("volume.img"));
        m_mountPoint = m_folder.filePath(QStringLiteral("mnt"));
        QDir().mkpath(m_mountPoint);
        m_mounted = QProcess::execute(QStringLiteral(BRELVARO_MKFS),
                                      {QStringLiteral("-t"), QStringLiteral("ntfs"), QStringLiteral("--size"),
                                       QStringLiteral("16M"), QStringLiteral("-F"), m_image})
                == 0
            && QProcess::execute(QStringLiteral(MOUNT_BRELVARO), {m_image, m_mountPoint}) == 0;
    }
    // Runs before the temporary folder is removed with its contents; the volume must be out of the
    // way by then, or the removal would reach into it.
    ~DriverMount()
    {
        if (m_mounted && QProcess::execute(QStringLiteral("umount"), {m_mountPoint}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }
    bool mounted() const { return m_mounted; }
    const QString& image() const { return m_image; }
    const QString& mountPoint() const { return m_mountPoint; }

private:
    QTemporaryDir m_folder;
    QString m_image;
    QString m_mountPoint;
    bool m_mounted = false;
};

} // namespace

TEST(MountTable, showsAVolumeOurDriverMountedAsBrelvaro)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs /dev/fuse";
    DriverMount mount;
    ASSERT_TRUE(mount.mounted());
    QList<MountEntry> entries = LibmountMountTable().read();
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const MountEntry& candidate) {
        // The mount point lies in a temporary folder of its own, so the path picks out this mount
        // among all others on the machine.
        return candidate.path == mount.mountPoint();
    });
    ASSERT_NE(entry, entries.end());
    // The source is the image file itself, not a loop device, and the volume is expected to be
    // writable.
    EXPECT_EQ(*entry, (MountEntry{mount.image(), mount.mountPoint(), QStringLiteral("brelvaro"), false}));
}
