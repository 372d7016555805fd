/*
 * Attaches, mounts, unmounts and detaches a loop device and checks that UdevDiskEvents reports
 * each step within a second. LoopVolume runs the system tools and remembers what is still to be
 * undone. The events object is created before the first step, and the waits run the event loop
 * that delivers its signals. The test needs root and is skipped without it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/platform/LibmountMountTable.h"
#include "app/platform/UdevDiskEvents.h"

using namespace brelvaro::platform;

namespace {

// The output of a command, trimmed; empty when it failed.
QString commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished also returns false for a program that could not be started, so a missing
    // tool gives an empty result like a failed one.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool succeeds(const QString& program, const QStringList& arguments)
{
    // execute waits for the program and returns a negative number when it cannot start or crashes,
    // so both count as failure.
    return QProcess::execute(program, arguments) == 0;
}

// An ext2 image on a loop device and a folder to mount it on. Whatever is
// still mounted or attached is undone in the destructor, also after a
// failed test.
class LoopVolume {
public:
    // mkfs.ext2 needs -F because the target is a plain file and not a block device. The folder is
    // a member, so it is removed only after the destructor's body has unmounted and detached the
    // image inside it.
    LoopVolume()
    {
        m_image = m_folder.filePath(QStringLiteral("volume.img"));
        m_mountPoint = m_folder.filePath(QStringLiteral("mnt"));
        QDir().mkpath(m_mountPoint);
        m_ready = succeeds(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), m_image})
            && succeeds(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-F"), m_image});
    }
    ~LoopVolume()
    {
        // The file system uses the loop device, so it is unmounted before the device is detached.
        if (m_mounted)
            unmount();
        if (!m_device.isEmpty())
            detach();
    }
    bool ready() const { return m_ready; }
    const QString& mountPoint() const { return m_mountPoint; }
    // Drops the five characters of "/dev/", which leaves the name as the events report it; empty
    // while nothing is attached.
    QString name() const { return m_device.mid(5); } // loop3

    bool attach()
    {
        // losetup picks a free device with -f and prints its path because of --show.
        m_device = commandOutput(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image});
        return !m_device.isEmpty();
    }
    bool detach()
    {
        bool done = succeeds(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
        m_device.clear();
        return done;
    }
    bool mount()
    {
        m_mounted = succeeds(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext2"), m_device, m_mountPoint});
        return m_mounted;
    }
    bool unmount()
    {
        // The flag stays set when umount fails, so the destructor tries once more.
        m_mounted = !succeeds(QStringLiteral("umount"), {m_mountPoint});
        return !m_mounted;
    }

private:
    QTemporaryDir m_folder;
    QString m_image;
    QString m_mountPoint;
    QString m_device;
    bool m_ready = false;
    bool m_mounted = false;
};

// Reads the table anew at each call, so the answer reflects the moment of asking.
bool mounted(const QString& path)
{
    const QList<MountEntry> entries = LibmountMountTable().read();
    return std::any_of(entries.begin(), entries.end(), [&](const MountEntry& entry) { return entry.path == path; });
}

} // namespace

// Other tests attach and mount at the same time, so the waits look for our
// own device; for mounts the table is checked as well.
TEST(DiskEvents, attachMountUnmountAndDetachArriveWithinASecond)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for loop devices and mounts";
    LoopVolume volume;
    if (!volume.ready())
        GTEST_SKIP() << "needs truncate and mkfs.ext2";

    UdevDiskEvents events;
    ASSERT_FALSE(events.source().isEmpty());
    // The control socket exists where the udev daemon runs; without it the events are expected
    // straight from the kernel.
    EXPECT_EQ(events.source(), ::access("/run/udev/control", F_OK) == 0 ? u"udev" : u"kernel");
    ASSERT_TRUE(events.watchesMounts());
    QStringList devices;
    int mountChanges = 0;
    QObject::connect(&events, &DiskEvents::deviceChanged,
                     [&](const QString&, const QString& device) { devices.append(device); });
    QObject::connect(&events, &DiskEvents::mountsChanged, [&] { ++mountChanges; });

    ASSERT_TRUE(volume.attach());
    EXPECT_TRUE(QTest::qWaitFor([&] { return devices.contains(volume.name()); }, 1000)) << "attach";

    // Set back before each step, so that changes counted earlier cannot satisfy the next wait.
    mountChanges = 0;
    ASSERT_TRUE(volume.mount());
    EXPECT_TRUE(QTest::qWaitFor([&] { return mountChanges > 0; }, 1000)) << "mount";
    EXPECT_TRUE(mounted(volume.mountPoint()));

    mountChanges = 0;
    ASSERT_TRUE(volume.unmount());
    EXPECT_TRUE(QTest::qWaitFor([&] { return mountChanges > 0; }, 1000)) << "unmount";
    EXPECT_FALSE(mounted(volume.mountPoint()));

    // detach() clears the device path, after which name() would be empty, so the name is copied
    // first. The list is emptied because it still holds this name from attaching.
    const QString name = volume.name();
    devices.clear();
    ASSERT_TRUE(volume.detach());
    EXPECT_TRUE(QTest::qWaitFor([&] { return devices.contains(name); }, 1000)) << "detach";
}
