/*
 * Turns a short description of disks into the data a DiskStore reads, and runs a real store and
 * window on top of it. attach() writes the same disks into three places, the listing reply, the
 * description snapshot and the mount table, which have to agree with one another. open() then
 * builds the store and window and waits for the first refresh, so attach() belongs before it.
 * Tests reach the fakes directly, to set them up beforehand or to see afterwards what was called.
 * settle() is the meeting point after anything that starts work in the store.
 */
#pragma once
// The real window over a DiskStore of stand-ins: a fake runner whose
// listing and a description snapshot the test composes from a few disks,
// a fake mount table, preferences and a shared folder in memory, a manual
// scheduler and clock. Lets every refresh and action finish before it
// returns control to the test.
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include "app/model/DiskStore.h"
#include "app/platform/PropertyList.h"
#include "app/ui/MainWindow.h"
#include "tests/app/support/FakeAdminSession.h"
#include "tests/app/support/FakeClock.h"
#include "tests/app/support/FakeCommandRunner.h"
#include "tests/app/support/FakeDiskDescriptions.h"
#include "tests/app/support/FakeMountTable.h"
#include "tests/app/support/FakeOpener.h"
#include "tests/app/support/ManualScheduler.h"
#include "tests/app/support/MemoryPreferences.h"
#include "tests/app/support/MemorySharedContainer.h"

// One partition with its file system. When the id equals that of the disk it stands for a file
// system on the whole disk, and attach() then lists no partition for it.
struct FakeVolume {
    QString id;
    QString content; // partition type
    QString kind;    // DAVolumeKind; empty: no file system
    QString name;
    qint64 size = 0;
    QString mountPath; // empty: not mounted
    // A negative value leaves the key out, while 0 is reported as a full volume. It counts just
    // for mounted volumes, as do readOnly and mountType.
    qint64 freeBytes = -1;
    bool readOnly = false;
    QString mountType = QStringLiteral("ntfs3");
};

struct FakeDisk {
    QString id;
    QString vendor;
    QString model;
    qint64 size = 0;
    QString scheme = QStringLiteral("GUID_partition_scheme");
    QString protocol = QStringLiteral("USB");
    QList<FakeVolume> volumes;
};

// The fakes are declared before the store and window built on them, and therefore outlive both.
class WindowFixture {
public:
    FakeCommandRunner runner;
    FakeAdminSession admin;
    FakeDiskDescriptions descriptions;
    FakeMountTable mountTable;
    MemoryPreferences preferences;
    MemorySharedContainer container;
    FakeOpener opener;
    ManualScheduler scheduler;
    FakeClock clock;
    std::unique_ptr<brelvaro::model::DiskStore> store;
    std::unique_ptr<brelvaro::ui::MainWindow> window;

    // The full command line serves as the key for the prepared reply and for counting, so it must
    // match the store's call to the letter.
    static QString listLine() { return QStringLiteral("/usr/bin/brelvaro-diskutil list -plist"); }

    // The order is spelled out because of the last step: pool tasks may still use the fakes and
    // have to end while those exist. Relying on member destruction alone would drop the fakes
    // without that wait.
    ~WindowFixture()
    {
        window.reset();
        store.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Checks before processing events, so a condition that already holds returns at once. Giving
    // up returns false and leaves the verdict to the caller.
    template<typename Predicate>
    static bool waitUntil(Predicate predicate, int milliseconds = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!predicate()) {
            if (timer.elapsed() > milliseconds)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Replaces the former set of disks as a whole. Called again after open(), it shows in the
    // window once the store has refreshed.
    void attach(const QList<FakeDisk>& disks)
    {
        QVariantList entries;
        QVariantMap snapshot;
        mountTable.entries.clear();
        for (const FakeDisk& disk : disks) {
            QVariantList partitions;
            for (const FakeVolume& volume : disk.volumes) {
                if (volume.id != disk.id)
                    partitions.append(QVariantMap{{"DeviceIdentifier", volume.id}, {"Content", volume.content}});
                QVariantMap description{{"DAMediaSize", volume.size}};
                // Keys without a value are left out and not inserted empty, so a volume without a
                // file system has no kind at all.
                if (!volume.kind.isEmpty())
                    description.insert("DAVolumeKind", volume.kind);
                if (!volume.name.isEmpty())
                    description.insert("DAVolumeName", volume.name);
                if (volume.id == disk.id)
                    description.insert("DAMediaContent", volume.content);
                if (!volume.mountPath.isEmpty()) {
                    description.insert("DAVolumePath", volume.mountPath);
                    if (volume.freeBytes >= 0)
                        description.insert("DAVolumeFreeSpace", volume.freeBytes);
                    // The mount table knows device paths and the snapshot bare ids: sdb1 becomes
                    // /dev/sdb1. The read-only flag and the mount type are recorded just here.
                    mountTable.entries.append({QStringLiteral("/dev/") + volume.id, volume.mountPath, volume.mountType,
                                               volume.readOnly});
                }
                snapshot.insert(volume.id, description);
            }
            QVariantMap entry{{"DeviceIdentifier", disk.id}, {"Size", disk.size}, {"Content", disk.scheme}};
            if (!partitions.isEmpty())
                entry.insert("Partitions", partitions);
            entries.append(entry);
            QVariantMap whole{{"DADeviceProtocol", disk.protocol}, {"DADeviceInternal", false},
                              {"DAMediaRemovable", true},         {"DADeviceVendor", disk.vendor},
                              {"DADeviceModel", disk.model},      {"DAMediaSize", disk.size}};
            // A file system on the whole disk has already left an entry under the disk's id. Its
            // keys are merged over the disk's, so for DAMediaSize the volume's value wins, and the
            // insert below replaces the old entry with the merged one.
            if (snapshot.contains(disk.id))
                whole.insert(snapshot.value(disk.id).toMap());
            snapshot.insert(disk.id, whole);
        }
        runner.reply(listLine(), {0, brelvaro::platform::PropertyList::toXml(
                                         QVariantMap{{"AllDisksAndPartitions", entries}})});
        descriptions.snapshot = brelvaro::platform::DescriptionSnapshot(snapshot);
    }

    // The store and its window, shown, after the first refresh.
    void open()
    {
        // The path list is empty, yet listLine() expects the tool in /usr/bin. The callback at the
        // end answers true whatever text it gets.
        brelvaro::model::StoreServices services{runner, admin, descriptions, nullptr, mountTable, preferences,
                                                container, opener, scheduler, clock,
                                                brelvaro::platform::CommandPaths(QStringList{}),
                                                QStringLiteral("/usr/lib/brelvaro"),
                                                [](const QString&) { return true; }};
        store = std::make_unique<brelvaro::model::DiskStore>(std::move(services));
        window = std::make_unique<brelvaro::ui::MainWindow>(*store);
        window->show();
        settle();
    }

    // Waits for idle, lets five rounds of events pass, and waits again, because handling the end
    // of one action may start a refresh. If the first wait runs out, the second is not tried and
    // the result is false.
    bool settle()
    {
        const bool idle = waitUntil([&] { return !store->refreshRunning() && !store->busyText(); });
        for (int round = 0; round < 5; ++round)
            QApplication::processEvents();
        return idle && waitUntil([&] { return !store->refreshRunning() && !store->busyText(); });
    }

    int listings() const
    {
        int count = 0;
        // Adds 1 for a call whose line equals listLine() and 0 for others, so other diskutil
        // commands do not count.
        for (const auto& call : runner.calls())
            count += call.line() == listLine();
        return count;
    }

    // A 16 GB stick with a read-only NTFS volume and a 64 GB stick with an
    // unmounted exFAT volume; the second one's lock key, for locking it.
    static QList<FakeDisk> twoSticks()
    {
        // The sizes fit the texts the tests expect: 15999000000 bytes show as 16 GB, and minus
        // 6000000000 free bytes that leaves 9999000000, shown as 10 GB used.
        FakeVolume daten{QStringLiteral("sdb1"), QStringLiteral("Microsoft Basic Data"), QStringLiteral("ntfs"),
                         QStringLiteral("Daten"), 15999000000, QStringLiteral("/media/user/Daten"), 6000000000,
                         true};
        // Listed as a partition like the others, yet the tests expect no sidebar row for it.
        FakeVolume efi{QStringLiteral("sdc1"), QStringLiteral("EFI"), QStringLiteral("msdos"), QStringLiteral("EFI"),
                       209715200, {}};
        FakeVolume fotos{QStringLiteral("sdc2"), QStringLiteral("Microsoft Basic Data"), QStringLiteral("exfat"),
                         QStringLiteral("FOTOS"), 63800000000, {}};
        // The disk size is more than a label: 16008609792 is also part of the lock key a test
        // compares, so changing it means changing that test.
        return {FakeDisk{QStringLiteral("sdb"), QStringLiteral("SanDisk"), QStringLiteral("Cruzer"), 16008609792,
                         QStringLiteral("GUID_partition_scheme"), QStringLiteral("USB"), {daten}},
                FakeDisk{QStringLiteral("sdc"), QStringLiteral("Kingston"), QStringLiteral("DataTraveler"), 64000000000,
                         QStringLiteral("FDisk_partition_scheme"), QStringLiteral("USB"), {efi, fotos}}};
    }
};
