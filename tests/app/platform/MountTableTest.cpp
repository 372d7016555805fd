#include <gtest/gtest.h>

#include <QTemporaryFile>

#include "app/platform/LibmountMountTable.h"

using namespace brelvaro::platform;

TEST(MountTable, reportsOurDriversFuseMountsAsBrelvaro)
{
    QTemporaryFile mountInfo;
    ASSERT_TRUE(mountInfo.open());
    mountInfo.write(
        "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 21 0:45 / /media/anna/Daten rw,nosuid,nodev,relatime shared:2 - fuse.brelvaro /dev/sdb1 "
        "rw,user_id=1000,group_id=1000\n"
        "41 21 0:46 / /media/anna/Alt\\040Platte ro,nosuid,nodev shared:3 - fuseblk.brelvaro /dev/sdc1 "
        "ro,user_id=0,group_id=0\n"
        "42 21 0:47 / /media/anna/Stick rw,relatime shared:4 - vfat /dev/sdd1 ro,fmask=0022\n"
        "43 21 0:48 / /mnt/other rw shared:5 - fuse.sshfs host:/ rw\n");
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
    EXPECT_TRUE(LibmountMountTable(QStringLiteral("/nonexistent/mountinfo")).read().isEmpty());
}
