// The model over the real system: the built brelvaro-diskutil, the driver
// and kelmscan, a loop disk made at test time, the real mount table. Needs
// root and loop devices; skips itself otherwise. The disk is detached even
// when a step fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include "app/model/CheckAction.h"
#include "app/model/DiskStore.h"
#include "app/model/FormatWorkflow.h"
#include "app/model/MountActions.h"
#include "app/model/NameCleaning.h"
#include "app/platform/DiskutilDescriptions.h"
#include "app/platform/FileSharedContainer.h"
#include "app/platform/LibmountMountTable.h"
#include "app/platform/LocalCommandRunner.h"
#include "app/platform/PkexecAdminSession.h"
#include "app/platform/SettingsPreferences.h"
#include "app/platform/SystemClock.h"
#include "app/platform/TimerScheduler.h"
#include "tests/app/support/FakeOpener.h"
#include "tests/diskutil/LoopDisk.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"

using namespace brelvaro::model;
using namespace brelvaro::platform;

namespace {

constexpr std::uint64_t MiB = 1048576;

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Keeps the event loop turning while it polls, so queued signals and timers can bring about what
// is waited for. The predicate is tested before the first event is handled, so one that is already
// true returns at once. Gives false after more than the given time, a minute by default.
bool waitFor(const std::function<bool()>& predicate, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Creates the parent folders as well. create_symlink throws if the link already exists, which is
// why each test needs a fresh folder.
void link(const std::filesystem::path& target, const std::filesystem::path& link)
{
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
}

} // namespace

// Builds a complete store around a private folder and one loop disk for each test. SetUp may stop
// early by a skip or a failed ASSERT, and googletest still calls TearDown then, so m_store and
// m_disk may be null there.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!canUseLoopDevices())
            GTEST_SKIP() << "needs root, loop devices, sfdisk and partx";
        std::filesystem::permissions(m_places.path(), std::filesystem::perms(0755));
        // The container, media root, state folder and mount helper are all pointed into the test's
        // own places or at the built binaries through the environment. This happens before the
        // disk is formatted and the store is created, so both start with the redirected paths.
        const std::filesystem::path container = m_places / "container";
        std::filesystem::create_directories(container);
        // Set explicitly, because the mode of a newly created folder depends on the umask.
        std::filesystem::permissions(container, std::filesystem::perms(0755));
        ::setenv("BRELVARO_MEDIA_ROOT", (m_places / "media").c_str(), 1);
        ::setenv("BRELVARO_DISKUTIL_STATE", (m_places / "state").c_str(), 1);
        ::setenv("BRELVARO_CONTAINER", container.c_str(), 1);
        ::setenv("BRELVARO_MOUNT_HELPER", MOUNT_BRELVARO, 1);
        // The bin folder is listed first in the paths below, ahead of the system's folders, so
        // that the built tool is meant rather than an installed one.
        link(BRELVARO_DISKUTIL, m_places / "bin" / "brelvaro-diskutil");
        link(KELMSCAN, m_places / "resources" / "bin" / "kelmscan");

        std::filesystem::create_directories(m_places / "disk");
        // One partition starting at sector 2048, which is 1 MiB with sectors of 512 bytes, and
        // filling the rest of the 100 MiB image.
        m_disk = std::make_unique<LoopDisk>(m_places / "disk", 100 * MiB,
                                            "label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
        ASSERT_TRUE(m_disk->attached());
        // The label Daten is what the first test later expects as the partition's name.
        ASSERT_TRUE(m_disk->format(m_disk->path(1), std::string(BRELVARO_MKFS) + " -t ntfs -F -L Daten {}"));

        CommandPaths paths(QStringList{QString::fromStdString((m_places / "bin").string()), "/usr/bin", "/bin",
                                       "/usr/sbin", "/sbin"});
        m_admin = std::make_unique<PkexecAdminSession>(paths, true);
        m_descriptions = std::make_unique<DiskutilDescriptions>(m_runner, paths);
        m_preferences = std::make_unique<SettingsPreferences>(QString::fromStdString((m_places / "prefs.conf").string()));
        m_preferences->setShowImages(true); // loop disks are disk images
        m_container = std::make_unique<FileSharedContainer>(QString::fromStdString(container.string()));
        StoreServices services{m_runner, *m_admin, *m_descriptions, nullptr, m_mountTable, *m_preferences,
                               *m_container, m_opener, m_scheduler, m_clock, paths,
                               QString::fromStdString((m_places / "resources").string()), {}};
        m_store = std::make_unique<DiskStore>(std::move(services));
        // The tests look up the disk right away, so the store's first listing has to be finished
        // here.
        settle();
    }

    void TearDown() override
    {
        if (m_store)
            settle();
        // The order counts: the store goes first so that it starts nothing new, then the pool's
        // remaining jobs run out, and only then is the device under them detached.
        m_store.reset();
        QThreadPool::globalInstance()->waitForDone();
        if (m_disk)
            m_disk->detach();
        // The variables belong to the whole process and point into a folder that is about to be
        // removed, so they must not reach the next test.
        for (const char* name : {"BRELVARO_MEDIA_ROOT", "BRELVARO_DISKUTIL_STATE", "BRELVARO_CONTAINER",
                                 "BRELVARO_MOUNT_HELPER"})
            ::unsetenv(name);
    }

    // Events are handled once before waiting, so that work queued just before can start and mark
    // the store as busy; otherwise the wait could end before it began. The ASSERT leaves only this
    // function on a timeout, and the caller carries on.
    void settle()
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitFor([&] { return !m_store->busyText() && !m_store->refreshRunning(); }));
    }

    // Runs one action to its end and gives back the store's message, nullopt if there is none.
    std::optional<QString> perform(DiskStore::Action action)
    {
        m_store->perform("…", std::move(action));
        QCoreApplication::processEvents();
        settle();
        return m_store->errorText();
    }

    std::optional<Disk> ourDisk() const { return m_store->disk(QString::fromStdString(m_disk->name())); }
    // Looks the partition up in the store's current listing, so the copy it returns grows stale
    // after each action and has to be fetched again.
    std::optional<Partition> ourPartition() const
    {
        return m_store->partition(QString::fromStdString(m_disk->partition(1)));
    }
    // Empty when the device is not mounted. Otherwise the first row of findmnt, since a device can
    // be mounted in several places; the tests only ask whether it is empty.
    std::string mounted(const std::string& columns) const
    {
        return runCommand("findmnt -n -o " + columns + " -S " + m_disk->path(1) + " | head -1").output;
    }

    // Declared first and so destroyed last: the image, the preferences and the container all live
    // inside this folder.
    ScopedTempDir m_places{"brelvaro-app", privateTempParent()};
    std::unique_ptr<LoopDisk> m_disk;
    LocalCommandRunner m_runner;
    std::unique_ptr<PkexecAdminSession> m_admin;
    std::unique_ptr<DiskutilDescriptions> m_descriptions;
    LibmountMountTable m_mountTable;
    std::unique_ptr<SettingsPreferences> m_preferences;
    std::unique_ptr<FileSharedContainer> m_container;
    FakeOpener m_opener;
    TimerScheduler m_scheduler;
    SystemClock m_clock;
    std::unique_ptr<DiskStore> m_store;
};

TEST_F(EndToEnd, MountsWritableWritesChecksAndReadsBack)
{
    ASSERT_TRUE(ourDisk()) << m_store->log().toStdString();
    std::optional<Partition> partition = ourPartition();
    ASSERT_TRUE(partition);
    EXPECT_EQ(partition->fsType, "ntfs");
    EXPECT_EQ(partition->name, "Daten");
    EXPECT_TRUE(m_container->contains("treiber-aktiv"));

    EXPECT_EQ(perform([p = *partition](const ActionContext& c) { return MountActions::mountWritable(c, p); }),
              std::nullopt)
        << m_store->log().toStdString();
    // The copy from before has no mount point; only the new listing knows where the driver put the
    // volume.
    partition = ourPartition();
    ASSERT_TRUE(partition && partition->mountPoint) << m_store->log().toStdString();
    EXPECT_TRUE(partition->mountedByDriver);
    EXPECT_TRUE(partition->writable);
    {
        // The inner block closes the file before the unmount, as an open file would keep the
        // volume busy and leave the text in the stream's buffer.
        std::ofstream file(partition->mountPoint->toStdString() + "/Brief.txt");
        file << "Hallo vom Modell\n";
    }
    EXPECT_EQ(perform([p = *partition](const ActionContext& c) { return MountActions::unmount(c, p); }), std::nullopt)
        << m_store->log().toStdString();
    EXPECT_EQ(mounted("TARGET"), "");

    // ntfs-3g reads the volume here instead of the project's own driver, so the text must really
    // have reached the disk in a form another implementation understands.
    ScopedTempDir readBack("brelvaro-app-read");
    ASSERT_EQ(runCommand("ntfs-3g -o ro " + m_disk->path(1) + " " + readBack.path().string()).exitStatus, 0);
    std::string text;
    {
        std::ifstream file(readBack.path() / "Brief.txt");
        std::getline(file, text);
    }
    // The lazy unmount is the fallback for a folder that is still busy; without it the check below
    // would meet a mounted device.
    EXPECT_EQ(runCommand("umount " + readBack.path().string() + " || umount -l " + readBack.path().string()).exitStatus, 0);
    EXPECT_EQ(text, "Hallo vom Modell");

    std::optional<QString> message =
        perform([p = *ourPartition()](const ActionContext& c) { return CheckAction::check(c, p); });
    // A check that finds nothing wrong also speaks through errorText, so a value is expected here
    // although all went well.
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->startsWith("Prüfung von „Daten“ abgeschlossen: keine Fehler gefunden.")) << message->toStdString();
    // The check mounts the volume again.
    EXPECT_NE(mounted("TARGET"), "");
}

TEST_F(EndToEnd, FormatsThroughTheHandOffAndRefusesALockedDisk)
{
    // blkid calls FAT32 "vfat", hence the separate column. A null fsck skips the external checker
    // for exFAT, which is then judged by blkid and the label alone.
    struct Case {
        FSChoice choice;
        const char* name;
        const char* blkidType;
        const char* fsck; // with the device appended
    } cases[] = {
        {FSChoice::ntfs, "Neu NTFS", "ntfs", "ntfsfix -n "},
        {FSChoice::exfat, "Neu exFAT", "exfat", nullptr},
        {FSChoice::fat32, "Neu FAT", "vfat", "fsck.fat -n "},
    };
    for (const Case& c : cases) {
        std::optional<Disk> disk = ourDisk();
        ASSERT_TRUE(disk) << m_store->log().toStdString();
        m_store->startFormat(FormatRequest::forDisk(*disk, ""), c.choice, c.name, PartitionScheme::gpt);
        QCoreApplication::processEvents();
        settle();
        // Machines without a FAT driver cannot mount the result; the format is done all the same.
        const bool noFATDriver = c.choice == FSChoice::fat32 && m_store->log().contains("Es fehlen der Kerneltreiber vfat");
        if (noFATDriver) {
            EXPECT_TRUE(m_store->errorText()->startsWith("Formatiert, aber das Einbinden ist fehlgeschlagen."));
        } else {
            EXPECT_EQ(m_store->errorText(), std::nullopt) << m_store->log().toStdString();
        }
        std::optional<Partition> partition = ourPartition();
        ASSERT_TRUE(partition) << m_store->log().toStdString();
        // Compared with the cleaned name, because the label on disk can differ from the one typed
        // in: for FAT32, "Neu FAT" becomes "NEU FAT".
        EXPECT_EQ(partition->name, NameCleaning::cleanedName(c.name, c.choice));
        // The volume may be mounted by the kernel or by the driver, so both ways of unmounting are
        // tried. Failures are ignored, as at most one is expected to apply.
        runCommand("umount " + m_disk->path(1) + " 2>/dev/null");
        runCommand(std::string(BRELVARO_DISKUTIL) + " unmount " + m_disk->partition(1) + " >/dev/null 2>&1");
        // With -p blkid probes the device itself and not its cache, which could still hold the
        // type from the previous round.
        EXPECT_EQ(runCommand("blkid -p -o value -s TYPE " + m_disk->path(1)).output, std::string(c.blkidType) + "\n");
        if (c.fsck) {
            const CommandResult check = runCommand(std::string(c.fsck) + m_disk->path(1) + " 2>&1");
            EXPECT_EQ(check.exitStatus, 0) << check.output;
        }
        if (c.choice == FSChoice::ntfs) {
            const CommandResult check = runCommand(std::string(KELMSCAN) + " check " + m_disk->path(1) + " 2>&1");
            EXPECT_EQ(check.exitStatus, 0) << check.output;
        }
        // The unmounts above went past the store, so it has to read the state again before the
        // next round takes its request from ourDisk().
        m_store->refresh();
        settle();
    }

    // Locked: refused at the confirmation, the image unchanged.
    std::optional<Disk> disk = ourDisk();
    ASSERT_TRUE(disk);
    runCommand(std::string(BRELVARO_DISKUTIL) + " unmount " + m_disk->partition(1) + " >/dev/null 2>&1");
    // Taken after the unmount, because a mounted volume could still write to the image and change
    // the digest without a format.
    const std::string before = m_disk->imageDigest();
    m_store->lock(*disk);
    m_store->startFormat(FormatRequest::forDisk(*disk, ""), FSChoice::ntfs, "Weg", PartitionScheme::gpt);
    settle();
    EXPECT_TRUE(m_store->errorText() && m_store->errorText()->contains("ist gegen Formatieren gesperrt"));
    EXPECT_EQ(m_disk->imageDigest(), before);
    // Locked after the dialog opened: the workflow refuses before erasing.
    m_store->unlock(*disk);
    // The request is made while the disk is unlocked and format() is called directly, past the
    // confirmation in startFormat. The refusal can therefore only come from the workflow looking
    // at the lock again.
    const FormatRequest request = FormatRequest::forDisk(*disk, "");
    m_store->lock(*disk);
    EXPECT_TRUE(perform([request](const ActionContext& c) {
                    return FormatWorkflow::format(c, request, FSChoice::exfat, "Weg", PartitionScheme::gpt);
                }).has_value());
    EXPECT_EQ(m_disk->imageDigest(), before);

    // Eject takes the loop device away.
    const QString id = disk->id;
    EXPECT_EQ(perform([d = *ourDisk()](const ActionContext& c) { return MountActions::eject(c, d); }), std::nullopt)
        << m_store->log().toStdString();
    // losetup prints the device followed by a colon. Searching with the colon keeps /dev/loop1
    // from matching a line for /dev/loop10.
    EXPECT_EQ(runCommand("losetup -j " + m_disk->image().string()).output.find(m_disk->path() + ":"), std::string::npos);
    // The store lists the disk no more, unless another test has attached
    // an image to the freed loop device's number meanwhile.
    std::ifstream backing("/sys/block/" + m_disk->name() + "/loop/backing_file");
    // Stays empty when the device is detached, since the backing_file entry is then gone and
    // nothing can be read.
    std::string reader;
    std::getline(backing, reader);
    if (reader.empty())
        EXPECT_FALSE(m_store->disk(id));
}
