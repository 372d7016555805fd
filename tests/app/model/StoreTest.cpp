/*
 * Drives DiskStore through its public calls and checks what reaches the runner, the administrator
 * session, the preferences and the marker file. Most tests use the fixture's store, with time
 * moved by hand and background work awaited through settle() or waitUntil(). Where real behaviour
 * matters, a test builds its own store over a real command runner or settings file, and one test
 * runs the command runner without a store.
 */
#include "tests/app/model/StoreFixture.h"

#include <csignal>

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "app/platform/LocalCommandRunner.h"
#include "app/platform/SettingsPreferences.h"

using namespace brelvaro::model;
using brelvaro::platform::AdminResult;
using brelvaro::platform::ShellResult;

class Store : public StoreFixture {};

// Only the exact text "system" selects the system driver; "System" and an empty value fall back to
// the own one. The marker file is put back before each round, so the "system" row shows that
// starting the store removes it.
TEST_F(Store, startsFromThePreferencesAndKeepsTheMarker)
{
    struct Case {
        QString stored;
        DriverBackend backend;
        bool marker;
    } cases[] = {{"", DriverBackend::own, true}, {"System", DriverBackend::own, true},
                 {"system", DriverBackend::system, false}, {"own", DriverBackend::own, true}};
    for (const Case& c : cases) {
        preferences.storedBackend = c.stored;
        container.files = {{"treiber-aktiv", {}}};
        makeStore();
        EXPECT_EQ(store->backend(), c.backend);
        EXPECT_EQ(container.contains("treiber-aktiv"), c.marker);
        EXPECT_EQ(store->fuseInstalled(), c.backend == DriverBackend::own);
        EXPECT_FALSE(store->showImages());
        EXPECT_TRUE(store->lockedKeys().isEmpty());
    }
}

// With a folder it may not write to, the store asks the administrator session to run the tool.
// Backend and preference change only after that succeeds: a dismissed request leaves both as they
// were and sets the error text.
TEST_F(Store, switchesTheBackendThroughTheToolWhenTheFolderIsRoots)
{
    container.files = {{"treiber-aktiv", {}}};
    container.writable = false;
    makeStore();
    const QString line = D + " driver system";
    admin.reply("brelvaro-diskutil driver system", {AdminResult::Access::dismissed, {126, {}}});
    store->setBackend(DriverBackend::system);
    ASSERT_TRUE(waitUntil([&] { return store->errorText().has_value(); }));
    EXPECT_EQ(store->errorText(), "Die Einstellung konnte nicht geändert werden: Dafür sind Administratorrechte nötig.");
    EXPECT_EQ(store->backend(), DriverBackend::own);
    EXPECT_EQ(preferences.storedBackend, "");

    admin.reply("brelvaro-diskutil driver system", {AdminResult::Access::granted, {0, "ok"}});
    store->setBackend(DriverBackend::system);
    ASSERT_TRUE(waitUntil([&] { return store->backend() == DriverBackend::system; }));
    EXPECT_EQ(preferences.storedBackend, "system");
    EXPECT_EQ(admin.calls().size(), 2);
}

// When the folder is writable, marker and preference are already changed as setBackend() returns,
// so nothing is awaited here, and the administrator session is never asked.
TEST_F(Store, switchesTheBackendDirectlyWhenItMay)
{
    makeStore();
    store->setBackend(DriverBackend::system);
    EXPECT_FALSE(container.contains("treiber-aktiv"));
    EXPECT_EQ(preferences.storedBackend, "system");
    store->setBackend(DriverBackend::own);
    EXPECT_TRUE(container.contains("treiber-aktiv"));
    EXPECT_TRUE(admin.calls().isEmpty());
}

// A lock depends on lockKey alone, which is why the disks need no other field. The stored list is
// ordered by key, not by time: "a|2|ff" comes first although it was locked second.
TEST_F(Store, storesLocksSorted)
{
    makeStore();
    Disk a, b;
    a.lockKey = "b|1|";
    b.lockKey = "a|2|ff";
    store->lock(a);
    store->lock(b);
    EXPECT_EQ(preferences.storedLockedDisks, (QStringList{"a|2|ff", "b|1|"}));
    store->unlock(a);
    EXPECT_EQ(preferences.storedLockedDisks, QStringList{"a|2|ff"});
    EXPECT_TRUE(store->isLocked(b));
    EXPECT_FALSE(store->isLocked(a));
}

TEST_F(Store, listsDisksAndForgetsStaleDriverMounts)
{
    replyListing(usbStickListing());
    descriptions.snapshot = usbStickDescriptions();
    // sdb1 is present but mounted at another path, so its entry is dropped. sdq1 is not in the
    // listing at all, which proves nothing about its mount, so its entry stays.
    preferences.storedOwnMounts = {{"sdb1", "/media/user/Alt"}, {"sdq1", "/media/user/Weg"}};
    makeStore();
    ASSERT_EQ(store->disks().size(), 1);
    EXPECT_EQ(store->selection(), "sdb1");
    EXPECT_EQ(preferences.storedOwnMounts, (QMap<QString, QString>{{"sdq1", "/media/user/Weg"}}));
    // A failed listing leaves the list as it was.
    runner.reply(listLine, {1, {}});
    store->refresh();
    settle();
    EXPECT_EQ(store->disks().size(), 1);
}

// Each event starts the wait anew: after ten events 50 ms apart, 500 ms have passed without a
// listing. Another 200 ms, making 250 ms since the last event, lets the single refresh run. A
// delay of 50 ms or less, or above 250 ms, would break this test.
TEST_F(Store, debouncesTenEventsIntoOneRefresh)
{
    makeStore();
    const int before = listings();
    for (int event = 0; event < 10; ++event) {
        if (event % 2)
            emit events.mountsChanged();
        else
            emit events.deviceChanged("change", "sdb1");
        scheduler.advance(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(listings(), before);
    scheduler.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(listings(), before + 1);
}

// The first call starts a refresh, and the other two arrive while it runs and share one follow-up.
// That makes two listings, yet all three callbacks are called.
TEST_F(Store, runsARefreshAskedForDuringOneExactlyOnceMore)
{
    makeStore();
    const int before = listings();
    int done = 0;
    store->refresh([&] { ++done; });
    store->refresh([&] { ++done; });
    store->refresh([&] { ++done; });
    settle();
    EXPECT_EQ(listings(), before + 2);
    EXPECT_EQ(done, 3);
}

// An action asked for while another runs is dropped, not queued: its body never runs and the busy
// text stays that of the first. The text an action returns becomes the error text.
TEST_F(Store, runsOneActionAtATime)
{
    makeStore();
    // Written by the test thread and read by the worker, hence atomic. It must be set before
    // settle(), or the first action never ends and the wait times out.
    std::atomic<bool> release = false;
    store->perform("„Daten“ wird geprüft …", [&](const ActionContext&) -> std::optional<QString> {
        while (!release)
            QThread::msleep(1);
        return QString("fertig");
    });
    bool secondRan = false;
    store->perform("„Daten“ wird ausgehängt …", [&](const ActionContext&) -> std::optional<QString> {
        secondRan = true;
        return std::nullopt;
    });
    EXPECT_EQ(store->busyText(), "„Daten“ wird geprüft …");
    release = true;
    settle();
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(store->errorText(), "fertig");
    EXPECT_FALSE(store->busyText());
}

// The UI thread stays free while a command runs.
TEST_F(Store, keepsTheEventLoopFreeWhileACommandRuns)
{
    brelvaro::platform::LocalCommandRunner local;
    StoreServices services{local, admin, descriptions, nullptr, mountTable, preferences, container, opener, scheduler,
                           clock, brelvaro::platform::CommandPaths(QStringList{}), QString(), {}};
    DiskStore slow(std::move(services));
    ASSERT_TRUE(waitUntil([&] { return !slow.refreshRunning(); }));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    slow.perform("warten", [](const ActionContext& context) -> std::optional<QString> {
        context.forms().run("/bin/sleep", {"2"});
        return std::nullopt;
    });
    ASSERT_TRUE(waitUntil([&] { return !slow.busyText(); }, 10000));
    // A 50 ms timer fires about 40 times during the 2 second sleep; 30 leaves room for a slow
    // machine. If the command ran on this thread, the timer could hardly fire at all.
    EXPECT_GE(ticks, 30);
}

TEST(CommandRunnerTimeout, endsATermTrappingGroupWithALeftBehindChild)
{
    brelvaro::platform::LocalCommandRunner runner;
    QElapsedTimer timer;
    timer.start();
    // The shell ignores SIGTERM, its child too, and a grandchild leaves the
    // group with the pipe still open.
    ShellResult result = runner.run("/bin/sh", {"-c", "trap '' TERM; setsid sleep 20 & echo $!; "
                                                      "(trap '' TERM; sleep 20) & sleep 20"},
                                    1.0);
    const qint64 elapsed = timer.elapsed();
    // The timeout of 1 second plus 3.5 seconds for ending the group. This stays far below the 20
    // seconds for which the sleeps would otherwise keep the pipe open.
    EXPECT_LT(elapsed, 1000 + 3000 + 500);
    EXPECT_NE(result.status, 0);
    bool ok = false;
    // The first output line is the process id printed by echo $!. That process has its own
    // session, so ending the group does not reach it and the test has to kill it. The check for a
    // positive number matters, because kill() with 0 would signal the test's own process group.
    const int left = QString::fromUtf8(result.data).trimmed().section('\n', 0, 0).toInt(&ok);
    if (ok && left > 0)
        ::kill(left, SIGKILL);
}

TEST_F(Store, readsPreferencesOfTheWrongTypeAsTheirDefaults)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("Brelvaro.conf");
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("showImages", "ja");
        settings.setValue("backend", 5);
        settings.setValue("lockedDisks", 7);
        // One value that is not text spoils the whole map: the valid entry for sdb1 is expected to
        // be gone as well.
        settings.setValue("ownMounts", QVariantMap{{"sdb1", "/media/a"}, {"sdc1", 3}});
    }
    brelvaro::platform::SettingsPreferences stored(file);
    StoreServices services{runner, admin, descriptions, nullptr, mountTable, stored, container, opener, scheduler,
                           clock, brelvaro::platform::CommandPaths(QStringList{}), QString(), {}};
    DiskStore fromFile(std::move(services));
    EXPECT_FALSE(fromFile.showImages());
    EXPECT_EQ(fromFile.backend(), DriverBackend::own);
    EXPECT_TRUE(fromFile.lockedKeys().isEmpty());
    EXPECT_TRUE(fromFile.ownMounts().isEmpty());
    // The store's first refresh may still be running, and stored is local to this test, so it is
    // awaited before the test returns.
    ASSERT_TRUE(waitUntil([&] { return !fromFile.refreshRunning(); }));
}

// The listing follows without moving the scheduler, so this refresh does not pass through the
// delay used for events. Of the two showInFinder() calls only the second has a mount point, and
// only that one reaches the opener.
TEST_F(Store, refreshesAtOnceWhenImagesAreShownAndOpensMountedVolumes)
{
    makeStore();
    const int before = listings();
    store->setShowImages(true);
    settle();
    EXPECT_EQ(listings(), before + 1);
    EXPECT_TRUE(preferences.storedShowImages);
    Partition partition;
    store->showInFinder(partition);
    partition.mountPoint = "/media/user/Daten";
    store->showInFinder(partition);
    EXPECT_EQ(opener.opened, QStringList{"/media/user/Daten"});
}
