#pragma once
// A DiskStore over stand-ins: a fake runner and administrator session, a
// fixed description snapshot, a manual scheduler and clock, preferences and
// a shared folder in memory. Every tool is found at /usr/bin.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include "app/model/DiskStore.h"
#include "app/platform/PropertyList.h"
#include "tests/app/support/FakeAdminSession.h"
#include "tests/app/support/FakeClock.h"
#include "tests/app/support/FakeCommandRunner.h"
#include "tests/app/support/FakeDiskDescriptions.h"
#include "tests/app/support/FakeMountTable.h"
#include "tests/app/support/FakeOpener.h"
#include "tests/app/support/ManualScheduler.h"
#include "tests/app/support/MemoryPreferences.h"
#include "tests/app/support/MemorySharedContainer.h"

// GoogleTest finds this by argument-dependent lookup, so it must stay in the global namespace,
// where QString lives. Failed comparisons then show the text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline const QString D = QStringLiteral("/usr/bin/brelvaro-diskutil");
// Must match the line the runner records for a listing exactly: it is the key for replies as well
// as the way listings are counted and filtered out.
inline const QString listLine = D + QStringLiteral(" list -plist");

// Keeps the event loop running while it waits, because results from worker threads are delivered
// through it; merely sleeping would hold them up. The condition is tested before the time, so one
// that already holds returns true at once without handling any events.
template<typename Predicate>
bool waitUntil(Predicate predicate, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline QVariantMap description(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

// A USB stick sdb with one NTFS partition sdb1, mounted by our driver.
inline QVariantMap usbStickListing()
{
    QVariantMap partition{{"DeviceIdentifier", "sdb1"}, {"Content", "Microsoft Basic Data"}};
    QVariantMap disk{{"DeviceIdentifier", "sdb"}, {"Size", qint64(16000000000)},
                     {"Content", "GUID_partition_scheme"}, {"Partitions", QVariantList{partition}}};
    return QVariantMap{{"AllDisksAndPartitions", QVariantList{disk}}};
}

inline brelvaro::platform::DescriptionSnapshot usbStickDescriptions()
{
    // The stray spaces and the tab around vendor and model mean that a test expecting "SanDisk
    // Cruzer" covers the trimming too.
    return brelvaro::platform::DescriptionSnapshot(QVariantMap{
        {"sdb", description({{"DADeviceProtocol", "USB"}, {"DADeviceInternal", false}, {"DAMediaRemovable", true},
                             {"DADeviceVendor", " SanDisk "}, {"DADeviceModel", "Cruzer\t"},
                             {"DADeviceGUID", QByteArray::fromHex("0a0b")}})},
        {"sdb1", description({{"DAVolumeKind", "ntfs"}, {"DAVolumeName", "Daten"}, {"DAMediaSize", qint64(15999000000)},
                              {"DAVolumePath", "/media/user/Daten"}, {"DAVolumeFreeSpace", qint64(1000)}})},
    });
}

class StoreFixture : public ::testing::Test {
protected:
    FakeCommandRunner runner;
    FakeAdminSession admin;
    FakeDiskDescriptions descriptions;
    FakeMountTable mountTable;
    MemoryPreferences preferences;
    MemorySharedContainer container;
    FakeOpener opener;
    ManualScheduler scheduler;
    FakeClock clock;
    brelvaro::platform::DiskEvents events;
    std::unique_ptr<brelvaro::model::DiskStore> store;
    // The store's access check reads this at each call through the captured this, so a test can
    // change it after makeStore().
    bool accessible = true;

    ~StoreFixture() override
    {
        // Work still running on the pool uses the stand-ins below.
        store.reset();
        // The members are destroyed only after this body ends, so the wait has to happen here, and
        // after the store is gone.
        QThreadPool::globalInstance()->waitForDone();
    }

    void replyListing(const QVariantMap& listing)
    {
        runner.reply(listLine, {0, brelvaro::platform::PropertyList::toXml(listing)});
    }

    void makeStore()
    {
        brelvaro::model::StoreServices services{runner, admin, descriptions, &events, mountTable, preferences,
                                                container, opener, scheduler, clock,
                                                brelvaro::platform::CommandPaths(QStringList{}),
                                                QStringLiteral("/usr/lib/brelvaro"),
                                                [this](const QString&) { return accessible; }};
        store = std::make_unique<brelvaro::model::DiskStore>(std::move(services));
        settle();
    }

    // Lets the first refresh (or any other) finish.
    void settle()
    {
        // Being idle can be momentary, since events still waiting may start another refresh. They
        // are handled once more and the wait is repeated. A failed ASSERT leaves only this
        // function, and the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !store->refreshRunning() && !store->busyText(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !store->refreshRunning() && !store->busyText(); }));
    }

    // Counts since the fixture was set up, including the listing from makeStore(), so tests
    // compare with a number taken beforehand.
    int listings() const
    {
        int count = 0;
        for (const auto& call : runner.calls())
            count += call.line() == listLine;
        return count;
    }

    QStringList shellLines() const
    {
        QStringList lines;
        for (const auto& call : runner.calls()) {
            // For a shell call the second argument is the script after "-c"; value(1) gives an
            // empty string if there is none.
            if (call.program == u"/bin/sh")
                lines.append(call.arguments.value(1));
            else if (call.line() != listLine)
                lines.append(call.line());
        }
        return lines;
    }
};
