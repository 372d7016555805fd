// brelvaro, the disk manager: one window over one DiskStore, which reaches
// the system through the platform layer's runner, descriptions, events,
// mount table, preferences and shared folder. --help and --version answer
// without a display.
#include <cstdio>
#include <optional>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "app/model/DiskStore.h"
#include "app/platform/CommandPaths.h"
#include "app/platform/DesktopOpener.h"
#include "app/platform/DiskutilDescriptions.h"
#include "app/platform/FileSharedContainer.h"
#include "app/platform/LibmountMountTable.h"
#include "app/platform/LocalCommandRunner.h"
#include "app/platform/PkexecAdminSession.h"
#include "app/platform/RunPreferences.h"
#include "app/platform/SettingsPreferences.h"
#include "app/platform/SystemClock.h"
#include "app/platform/TimerScheduler.h"
#include "app/platform/UdevDiskEvents.h"
#include "app/ui/MainWindow.h"

#include <unistd.h>

#ifndef BRELVARO_VERSION
#define BRELVARO_VERSION "0"
#endif
#ifndef BRELVARO_RESOURCE_DIRECTORY
#define BRELVARO_RESOURCE_DIRECTORY "/usr/lib/brelvaro"
#endif

namespace {

const char* const usage = "Aufruf: brelvaro [--show-images] [--select GERÄT]\n"
                          "\n"
                          "Zeigt die externen Laufwerke und ihre Partitionen, bindet sie ein, prüft und\n"
                          "formatiert sie.\n"
                          "\n"
                          "  --show-images    auch Disk-Images auflisten, nur für diesen Start\n"
                          "                   (die Einstellung bleibt, wie sie ist)\n"
                          "  --select GERÄT   mit diesem Laufwerk oder dieser Partition ausgewählt\n"
                          "                   beginnen, z. B. /dev/sdb oder sdb1\n"
                          "  --help           diese Hilfe zeigen\n"
                          "  --version        die Version zeigen\n";

struct Options {
    bool showImages = false;
    std::optional<QString> selection; // a disk's or partition's identifier: sdb, sdb1, loop3
    // Not in the usage text: once the first listing is shown, press the
    // format button of the selection, as a user would (scripts/demo takes
    // its picture of the format sheet this way).
    bool openFormatSheet = false;
};

// Answers --help and --version itself; returns the exit status when done.
std::optional<int> readOptions(int argc, char** argv, Options& options)
{
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("brelvaro %s\n", BRELVARO_VERSION);
            return 0;
        }
        if (std::strcmp(argument, "--show-images") == 0) {
            options.showImages = true;
            continue;
        }
        if (std::strcmp(argument, "--open-format-sheet") == 0) {
            options.openFormatSheet = true;
            continue;
        }
        if (std::strcmp(argument, "--select") == 0) {
            if (index + 1 == argc) {
                std::fprintf(stderr, "brelvaro: --select braucht ein Gerät\n\n%s", usage);
                return 2;
            }
            QString device = QString::fromLocal8Bit(argv[++index]);
            if (device.startsWith(QStringLiteral("/dev/")))
                device = device.mid(5);
            options.selection = device;
            continue;
        }
        // Qt's own options (-platform, -display, …) pass through.
        if (argument[0] == '-' && argument[1] != '-')
            continue;
        std::fprintf(stderr, "brelvaro: unbekannte Option %s\n\n%s", argument, usage);
        return 2;
    }
    return std::nullopt;
}

// The format card's button for the selection: the partition's when a
// partition is selected, else the whole disk's.
void pressFormatButton(QWidget& window)
{
    for (const char* name : {"formatPartitionButton", "formatDiskButton"}) {
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>(QString::fromLatin1(name))) {
            if (button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    std::fputs("brelvaro: für die Auswahl gibt es nichts zu formatieren\n", stderr);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (std::optional<int> status = readOptions(argc, argv, options))
        return *status;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brelvaro"));
    QApplication::setOrganizationName(QStringLiteral("brelvaro"));
    QApplication::setApplicationVersion(QStringLiteral(BRELVARO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brelvaro"));
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("Adwaita"));

    using namespace brelvaro;
    platform::CommandPaths paths;
    platform::LocalCommandRunner runner;
    platform::PkexecAdminSession admin(paths);
    platform::DiskutilDescriptions descriptions(runner, paths);
    platform::UdevDiskEvents events;
    platform::LibmountMountTable mountTable;
    platform::SettingsPreferences storedPreferences;
    platform::RunPreferences preferences(storedPreferences);
    platform::FileSharedContainer container;
    platform::DesktopOpener opener;
    platform::TimerScheduler scheduler;
    platform::SystemClock clock;
    // Asked for on the command line: images are listed for this run, and the
    // user's own choice is kept for the next.
    if (options.showImages)
        preferences.holdShowImages(true);

    model::StoreServices services{runner, admin, descriptions, &events, mountTable, preferences, container,
                                  opener, scheduler, clock, paths, QStringLiteral(BRELVARO_RESOURCE_DIRECTORY),
                                  [](const QString& devicePath) {
                                      const QByteArray path = devicePath.toLocal8Bit();
                                      return ::access(path.constData(), R_OK | W_OK) == 0;
                                  }};
    model::DiskStore store(std::move(services));
    // The first listing keeps a selection it finds among the disks.
    if (options.selection)
        store.setSelection(options.selection);
    ui::MainWindow window(store);
    window.show();
    if (options.openFormatSheet) {
        QObject::connect(
            &store, &model::DiskStore::refreshFinished, &window,
            [&window] { QTimer::singleShot(0, &window, [&window] { pressFormatButton(window); }); },
            Qt::SingleShotConnection);
    }
    return application.exec();
}
