// The window over the real system, driven as a user drives it: the built
// brelvaro-diskutil, the driver and kelmscan behind the real model, a GPT
// loop disk made at test time with an NTFS partition holding a letter and
// an exFAT partition. Needs root and loop devices; skips itself otherwise.
// Mounts, partition nodes and the loop device go away even when a step fails.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

#include "app/model/DiskStore.h"
#include "app/platform/DiskutilDescriptions.h"
#include "app/platform/FileSharedContainer.h"
#include "app/platform/LibmountMountTable.h"
#include "app/platform/LocalCommandRunner.h"
#include "app/platform/PkexecAdminSession.h"
#include "app/platform/SettingsPreferences.h"
#include "app/platform/SystemClock.h"
#include "app/platform/TimerScheduler.h"
#include "app/ui/FormatSheet.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SidebarModel.h"
#include "tests/app/support/FakeOpener.h"
#include "tests/app/ui/CrampedTexts.h"
#include "tests/diskutil/LoopDisk.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"

using namespace brelvaro;
using brelvaro::ui::SidebarModel;

namespace {

// The 64-bit type carries over into the product at the loop disk, where 200 * MiB gives 209715200
// bytes.
constexpr std::uint64_t MiB = 1048576;
// The GPT type for Microsoft basic data. Both partitions carry it, so the partition type cannot
// tell NTFS from exFAT here; that has to come from the file system found on the partition.
const char* const basicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
// Ends in a newline and holds non-ASCII letters. A check that reads it with std::getline loses the
// newline and must put it back before comparing.
const char* const letterText = "Liebe Grüße vom Laufwerk\n";

// Polls the predicate and runs the event loop between polls, so timers and queued signals can
// bring about what is awaited. A predicate that already holds returns true without processing any
// event. The time limit is looked at between polls, so a slow predicate can overrun it.
template<typename Predicate>
bool waitUntil(Predicate predicate, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Makes the parent folders first. Both calls throw on failure, and create_symlink also fails when
// the link name exists, so a name can be linked once per temporary folder.
void link(const std::filesystem::path& target, const std::filesystem::path& link)
{
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
}

// Without a newline find gives npos and the whole text comes back; "ntfs\n" becomes "ntfs" and an
// empty output stays empty.
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

// init() builds a complete system for a test and cleanup() takes it down, with the members as the
// state they share. The members held by pointer are made anew in init(), the others live as long
// as the test object. The store is declared after the services it is built from and the window
// after the store, so destruction in reverse order drops the user of an object before the object.
class EndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScopedTempDir> m_places;
    std::unique_ptr<LoopDisk> m_disk;
    platform::LocalCommandRunner m_runner;
    std::unique_ptr<platform::PkexecAdminSession> m_admin;
    std::unique_ptr<platform::DiskutilDescriptions> m_descriptions;
    platform::LibmountMountTable m_mountTable;
    std::unique_ptr<platform::SettingsPreferences> m_preferences;
    std::unique_ptr<platform::FileSharedContainer> m_container;
    // Of the services handed to the store as objects, this one alone comes from the test support
    // folder; the others are the platform classes.
    FakeOpener m_opener;
    platform::TimerScheduler m_scheduler;
    platform::SystemClock m_clock;
    std::unique_ptr<model::DiskStore> m_store;
    std::unique_ptr<ui::MainWindow> m_window;

    // Gives an empty text while no store exists, so it can stand in a failure message at any
    // point.
    QString log() const { return m_store ? m_store->log() : QString(); }
    // Partition numbers follow the order of the lines in the sfdisk script in init(). The names
    // from partition() serve as row ids and as arguments to brelvaro-diskutil, while the file
    // system tools are given path().
    QString ntfsPartition() const { return QString::fromStdString(m_disk->partition(1)); }
    QString exfatPartition() const { return QString::fromStdString(m_disk->partition(2)); }

    // Runs the event loop once before looking, because work that is queued but not begun would
    // pass for idle. Returns false when the store is still busy after the time limit, so callers
    // wrap it in QVERIFY.
    bool settle(int milliseconds = 120000)
    {
        QApplication::processEvents();
        // Both conditions must hold in the same poll, since an action and a refresh can follow one
        // another.
        return waitUntil([&] { return !m_store->busyText() && !m_store->refreshRunning(); }, milliseconds);
    }

    QTreeView* sidebarList() const { return m_window->findChild<QTreeView*>(QStringLiteral("sidebarList")); }
    // The cast is unchecked, so the view has to hold the SidebarModel directly; a proxy model put
    // between them would make this undefined behaviour.
    const SidebarModel* rows() const { return static_cast<const SidebarModel*>(sidebarList()->model()); }

    // Waits up to five seconds for a child of that name and type to exist and be visible. After
    // the time limit it still hands back the last find, which may be a hidden widget or null, so a
    // non-null result alone does not prove visibility.
    template<typename T = QWidget>
    T* named(QWidget* root, const QString& name) const
    {
        T* widget = nullptr;
        waitUntil([&] {
            // Looked up afresh in each round: the detail page is rebuilt, and a pointer kept from
            // an earlier round could point to a deleted widget.
            widget = root->findChild<T*>(name);
            return widget && widget->isVisible();
        }, 5000);
        return widget;
    }

    // A click on the row, as the user selects it.
    bool clickRow(const QString& id)
    {
        const QModelIndex index = rows()->indexOf(id);
        if (!index.isValid())
            return false;
        QTreeView* list = sidebarList();
        // visualRect() works in viewport coordinates, so the row has to be scrolled into view
        // before its place is taken, or the click would land outside.
        list->scrollTo(index);
        QRect row = list->visualRect(index);
        // Item views take mouse events on their viewport, so the click goes there and not to the
        // view itself. The point lies 40 pixels in from the row's left edge, at half its height.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 40, row.center().y()));
        QApplication::processEvents();
        // Success is judged by the store and not by the view, which also proves that the click
        // travelled from the sidebar to the store.
        return m_store->selection() == id;
    }

    // A missing or disabled button gives false, so the test fails here and not later at a missing
    // effect. The started action is not awaited; callers follow up with settle().
    bool clickButton(const QString& name)
    {
        auto* button = named<QPushButton>(m_window.get(), name);
        if (!button || !button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        return true;
    }

    // At the smallest size, checked for cramped texts first.
    void saveScreenshot(const QString& name)
    {
        m_window->resize(m_window->minimumSize());
        // The detail page is rebuilt and laid out after the X server's answer.
        QStringList cramped;
        // Polls because the layout may still be settling after the resize. The list from the last
        // round is kept, so the failure message names the texts that stayed cramped for two
        // seconds.
        waitUntil([&] {
            cramped = crampedTexts(m_window.get());
            return cramped.isEmpty();
        }, 2000);
        // A failed check in a helper marks the test as failed but leaves just the helper; the
        // calling test runs on.
        QVERIFY2(cramped.isEmpty(), qPrintable(name + u' ' + cramped.join(u'\n')));
        // The check for cramped texts above runs in any case. A picture is written when this
        // variable names a folder, which is created if needed.
        const QString folder = qEnvironmentVariable("BRELVARO_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QVERIFY(m_window->grab().save(folder + u'/' + name + QStringLiteral(".png")));
    }

    // Asks findmnt for the type of the mount whose source is the device, without a header line. An
    // unmounted device gives no output and so an empty string, which the test uses as proof of
    // unmounting. With several mounts the first line counts.
    std::string mountedType(const std::string& device) const
    {
        return firstLine(runCommand("findmnt -n -o FSTYPE -S " + device).output);
    }

private slots:
    void init()
    {
        // A skip in init() also keeps the test function from running. It comes before anything is
        // created, so cleanup() then finds null pointers.
        if (!canUseLoopDevices())
            QSKIP("needs root, loop devices, sfdisk and partx");
        m_places = std::make_unique<ScopedTempDir>("brelvaro-window", privateTempParent());
        const std::filesystem::path places = m_places->path();
        // Other users may enter and read the folder, while writing stays with the owner. The
        // container folder below gets the same mode.
        std::filesystem::permissions(places, std::filesystem::perms(0755));
        const std::filesystem::path container = places / "container";
        std::filesystem::create_directories(container);
        std::filesystem::permissions(container, std::filesystem::perms(0755));
        ::setenv("BRELVARO_MEDIA_ROOT", (places / "media").c_str(), 1);
        ::setenv("BRELVARO_DISKUTIL_STATE", (places / "state").c_str(), 1);
        ::setenv("BRELVARO_CONTAINER", container.c_str(), 1);
        ::setenv("BRELVARO_MOUNT_HELPER", MOUNT_BRELVARO, 1);
        // The two links lead to the built programs. The bin folder reaches the store through the
        // command paths and the resources folder through the services, so the layout here must
        // match both settings further down.
        link(BRELVARO_DISKUTIL, places / "bin" / "brelvaro-diskutil");
        link(KELMSCAN, places / "resources" / "bin" / "kelmscan");

        std::filesystem::create_directories(places / "disk");
        // The numbers are sectors. With 512-byte sectors the first partition starts at 1 MiB and
        // is 98304 * 512 bytes, or 48 MiB, long. The second starts at 2048 + 98304 = 100352, right
        // behind it, and having no size takes the rest of the disk. Changing the first size means
        // changing the second start.
        const std::string layout = std::string("label: gpt\nstart=2048, size=98304, type=") + basicData +
                                   "\nstart=100352, type=" + basicData + "\n";
        m_disk = std::make_unique<LoopDisk>(places / "disk", 200 * MiB, layout);
        QVERIFY(m_disk->attached());
        // The labels Daten and FOTOS are the names the test later expects in the sidebar.
        QVERIFY(m_disk->format(m_disk->path(1), std::string(BRELVARO_MKFS) + " -t ntfs -F -L Daten {}"));
        QVERIFY(m_disk->format(m_disk->path(2), std::string(BRELVARO_MKFS) + " -t exfat -F -L FOTOS {}"));
        const std::filesystem::path letter = places / "Brief.txt";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the put command reads the file.
        std::ofstream(letter) << letterText;
        // Brief.txt is read later through the writable mount; Kopie.txt is read at the very end,
        // to show that formatting the neighbour left this partition alone. Both are put in while
        // the partition is unmounted.
        for (const char* name : {"/Brief.txt", "/Kopie.txt"}) {
            QCOMPARE(runCommand(std::string(BRELVARO_NTFS) + " put " + m_disk->path(1) + " " + name + " --from " +
                                shellQuoted(letter.string()) + " >/dev/null 2>&1")
                         .exitStatus,
                     0);
        }

        // The desktop has mounted the NTFS partition read-only with the system's driver.
        const std::filesystem::path systemMount = places / "system" / "Daten";
        // This mount must stand before the store's first refresh, since the test expects to meet
        // the partition with the read-only badge.
        std::filesystem::create_directories(systemMount);
        QCOMPARE(runCommand("ntfs-3g -o ro " + m_disk->path(1) + " " + shellQuoted(systemMount.string())).exitStatus,
                 0);

        // The test's own bin folder is listed ahead of the system folders, which are still needed
        // for the system's tools.
        platform::CommandPaths paths(QStringList{QString::fromStdString((places / "bin").string()), "/usr/bin",
                                                 "/bin", "/usr/sbin", "/sbin"});
        // As root the session runs each command itself; pkexec is not involved.
        m_admin = std::make_unique<platform::PkexecAdminSession>(paths);
        m_descriptions = std::make_unique<platform::DiskutilDescriptions>(m_runner, paths);
        m_preferences = std::make_unique<platform::SettingsPreferences>(
            QString::fromStdString((places / "prefs.conf").string()));
        m_preferences->setShowImages(true); // loop disks are disk images
        m_container = std::make_unique<platform::FileSharedContainer>(QString::fromStdString(container.string()));
        // The last field stays empty here, where WindowFixture passes a callback. The preferences
        // must have been set before this point, so that the first refresh already counts the loop
        // disk in.
        model::StoreServices services{m_runner, *m_admin, *m_descriptions, nullptr, m_mountTable, *m_preferences,
                                      *m_container, m_opener, m_scheduler, m_clock, paths,
                                      QString::fromStdString((places / "resources").string()), {}};
        // The local services value is used up by the move. What it was built from are members,
        // which outlive the store.
        m_store = std::make_unique<model::DiskStore>(std::move(services));
        m_window = std::make_unique<ui::MainWindow>(*m_store);
        m_window->show();
        // Clicks need a window that is really on screen, and the rows exist once the first refresh
        // is through, hence the two waits in this order.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(settle());
    }

    // Takes things down from the user to the used: a running action may finish, then the window
    // goes, then the store it shows. Tasks in the thread pool are awaited before the disk is
    // detached, because they could still be working on it. The temporary folder goes last, since
    // the disk was made inside it. The null checks cover a test that was skipped or that failed
    // early in init().
    void cleanup()
    {
        if (m_store)
            settle();
        m_window.reset();
        m_store.reset();
        QThreadPool::globalInstance()->waitForDone();
        if (m_disk)
            m_disk->detach();
        m_disk.reset();
        for (const char* name : {"BRELVARO_MEDIA_ROOT", "BRELVARO_DISKUTIL_STATE", "BRELVARO_CONTAINER",
                                 "BRELVARO_MOUNT_HELPER"})
            ::unsetenv(name);
        m_places.reset();
    }

    // Takes the first partition from the read-only mount to a writable one and then unmounts it,
    // formats the second through the sheet, and checks the outcome with independent tools. The
    // steps build on each other and cannot be reordered.
    void mountsWritableThenFormatsThePartitionAsNtfs()
    {
        // The disk and both partitions are in the sidebar.
        const QModelIndex header = rows()->indexOf(QString::fromStdString(m_disk->name()));
        QVERIFY2(header.isValid(), qPrintable(log()));
        // A rowCount() under the header of 2 means that both partitions were recognised as
        // volumes.
        QCOMPARE(rows()->rowCount(header), 2);
        QCOMPARE(rows()->indexOf(ntfsPartition()).data().toString(), QStringLiteral("Daten"));
        QCOMPARE(rows()->indexOf(exfatPartition()).data().toString(), QStringLiteral("FOTOS"));

        // Writable through the driver; the sidebar shows the badge.
        QVERIFY(clickRow(ntfsPartition()));
        QCOMPARE(rows()->indexOf(ntfsPartition()).data(SidebarModel::badgeRole).toInt(),
                 int(SidebarModel::Badge::readOnly));
        QVERIFY2(clickButton(QStringLiteral("mountWritableButton")), qPrintable(log()));
        // Read straight after the click, with no settle() between: the store has to report the
        // action as busy before the click handler returns.
        QCOMPARE(m_store->busyText().value_or(QString()), QStringLiteral("„Daten“ wird schreibbar eingebunden …"));
        QVERIFY(settle());
        QCOMPARE(m_store->errorText(), std::nullopt);
        // The badge gets a few seconds of its own after the store is idle, because the state of
        // the mount may reach the sidebar a little later.
        QVERIFY(waitUntil([&] {
            return rows()->indexOf(ntfsPartition()).data(SidebarModel::badgeRole).toInt() ==
                   int(SidebarModel::Badge::readWrite);
        }, 5000));
        QVERIFY(rows()->indexOf(ntfsPartition()).data(Qt::AccessibleTextRole).toString().contains(
            QStringLiteral("Lesen und Schreiben")));
        QVERIFY(named(m_window.get(), QStringLiteral("ntfsCard")));
        QCOMPARE(named<QLabel>(m_window.get(), QStringLiteral("ntfsHeadline"))->text(),
                 QStringLiteral("Lesen und Schreiben aktiv"));
        const std::string type = mountedType(m_disk->path(1));
        // FUSE file systems show up as fuse or fuseblk followed by the subtype, depending on how
        // the device was mounted. Either form proves that the driver holds the mount and not
        // ntfs-3g.
        QVERIFY2(type == "fuse.brelvaro" || type == "fuseblk.brelvaro", type.c_str());
        // The mount point is taken from the store, so the file below is read at the very place the
        // window shows to the user.
        const std::optional<model::Partition> mounted = m_store->partition(ntfsPartition());
        QVERIFY(mounted && mounted->mountPoint);
        // The braces close the file before the unmount further down; an open file would keep the
        // mount busy.
        std::string text;
        {
            std::ifstream file(mounted->mountPoint->toStdString() + "/Brief.txt");
            std::getline(file, text);
        }
        // std::getline dropped the newline, so it is added back for the comparison.
        QCOMPARE(text + "\n", std::string(letterText));
        saveScreenshot(QStringLiteral("real-disk-writable"));

        QVERIFY(clickButton(QStringLiteral("unmountButton")));
        QVERIFY(settle());
        QCOMPARE(m_store->errorText(), std::nullopt);
        // Empty means that no mount of this device is left, the read-only one made in init()
        // included.
        QCOMPARE(mountedType(m_disk->path(1)), std::string());

        // The exFAT partition becomes NTFS through the sheet.
        QVERIFY(clickRow(exfatPartition()));
        QVERIFY(clickButton(QStringLiteral("formatPartitionButton")));
        auto* sheet = named<ui::FormatSheet>(m_window.get(), QStringLiteral("formatSheet"));
        QVERIFY(sheet);
        auto* format = named<QComboBox>(sheet, QStringLiteral("formatPicker"));
        // The entry is found by its stored value, so neither the order nor the wording of the list
        // matters here.
        format->setCurrentIndex(format->findData(int(model::FSChoice::ntfs)));
        auto* name = named<QLineEdit>(sheet, QStringLiteral("nameField"));
        // The field starts with a proposed name; selecting it makes the typed text replace it and
        // not add to it.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Neue Fotos"));
        QTest::mouseClick(named<QPushButton>(sheet, QStringLiteral("sheetFormatButton")), Qt::LeftButton);
        // Formatting gets three minutes, more than the two that settle() allows by default.
        QVERIFY(settle(180000));
        QVERIFY2(!m_store->errorText(), qPrintable(m_store->errorText().value_or(QString()) + log()));
        // The partition is looked up under its old id, so formatting must have kept both the
        // partition and its number.
        const std::optional<model::Partition> formatted = m_store->partition(exfatPartition());
        QVERIFY2(formatted, qPrintable(log()));
        QCOMPARE(formatted->name, QStringLiteral("Neue Fotos"));
        QVERIFY(formatted->isNTFS());
        QCOMPARE(rows()->indexOf(exfatPartition()).data().toString(), QStringLiteral("Neue Fotos"));
        saveScreenshot(QStringLiteral("real-disk-formatted"));

        // The result, as the checker and the peers see it.
        runCommand(std::string(BRELVARO_DISKUTIL) + " unmount " + m_disk->partition(2) + " >/dev/null 2>&1");
        // The unmount before this line may fail when nothing is mounted, so its result is ignored
        // and the state itself is checked. The tools below need the device unmounted.
        QCOMPARE(mountedType(m_disk->path(2)), std::string());
        // With -p blkid probes the device itself and bypasses its cache, which might still hold
        // exFAT.
        QCOMPARE(firstLine(runCommand("blkid -p -o value -s TYPE " + m_disk->path(2)).output), std::string("ntfs"));
        const CommandResult check = runCommand(std::string(KELMSCAN) + " check " + m_disk->path(2) + " 2>&1");
        // The exit status alone is not trusted to tell the whole story: the output, with the error
        // stream joined in, must be free of error lines too.
        QVERIFY2(check.exitStatus == 0 && check.output.find("FEHLER:") == std::string::npos, check.output.c_str());
        // The -n switch keeps ntfsfix from writing, so the volume reaches the next tools
        // unchanged.
        const CommandResult fix = runCommand("ntfsfix -n " + m_disk->path(2) + " 2>&1");
        QVERIFY2(fix.exitStatus == 0, fix.output.c_str());
        const CommandResult label = runCommand("ntfslabel " + m_disk->path(2) + " 2>&1");
        QCOMPARE(firstLine(label.output), std::string("Neue Fotos"));
        const CommandResult listing = runCommand("ntfsls " + m_disk->path(2) + " 2>&1");
        QVERIFY2(listing.exitStatus == 0, listing.output.c_str());
        // The NTFS partition next to it is untouched.
        QCOMPARE(runCommand("ntfscat " + m_disk->path(1) + " /Kopie.txt").output, std::string(letterText));
    }
};

// Supplies a main() that creates the QApplication before the test object. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
