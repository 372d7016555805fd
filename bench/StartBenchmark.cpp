// From start to the first window showing data, for 20 loop disks: 20 small
// GPT images (one NTFS or exFAT partition each, made by our formatter) are
// attached with their partition nodes, then every iteration builds the
// app's real services, the store and the window, as brelvaro --show-images
// does, and times them until the sidebar lists all 20 disks and the window
// has painted. The process start and the application object, which come
// before, are measured once on their own (start_ms, application_ms). The
// goal for all of it is at most 1 s. Needs root; the disks are detached at
// the end, also when an iteration fails.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>

#include "app/model/DiskStore.h"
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
#include "app/ui/SidebarModel.h"
#include "tests/app/support/FakeOpener.h"
#include "tests/diskutil/LoopDisk.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"

using namespace brelvaro;

namespace {

constexpr std::uint64_t MiB = 1048576;
constexpr int diskCount = 20;
double applicationSeconds = 0;

struct Disks {
    ScopedTempDir places{"brelvaro-start-bench", privateTempParent()};
    std::vector<std::unique_ptr<LoopDisk>> disks;

    Disks()
    {
        std::filesystem::permissions(places.path(), std::filesystem::perms(0755));
        for (int number = 0; number < diskCount; ++number) {
            const std::filesystem::path folder = places / ("disk" + std::to_string(number));
            std::filesystem::create_directories(folder);
            auto disk = std::make_unique<LoopDisk>(folder, 16 * MiB,
                                                   "label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
            if (!disk->attached())
                return;
            const std::string kind = number % 2 ? "exfat" : "ntfs";
            disk->format(disk->path(1), std::string(BRELVARO_MKFS) + " -t " + kind + " -F -L Bank" +
                                            std::to_string(number) + " {}");
            disks.push_back(std::move(disk));
        }
        std::filesystem::create_directories(places / "bin");
        std::filesystem::create_symlink(BRELVARO_DISKUTIL, places / "bin" / "brelvaro-diskutil");
        std::filesystem::create_directories(places / "container");
        std::filesystem::permissions(places / "container", std::filesystem::perms(0755));
    }
};

// Every loop disk of ours in the sidebar.
bool allListed(const ui::MainWindow& window, const Disks& disks)
{
    auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("sidebarList"));
    const auto* rows = static_cast<const ui::SidebarModel*>(list->model());
    for (const auto& disk : disks.disks) {
        if (!rows->indexOf(QString::fromStdString(disk->name())).isValid())
            return false;
    }
    return true;
}

void firstWindowWithData(benchmark::State& state)
{
    if (::geteuid() != 0 || !canUseLoopDevices()) {
        state.SkipWithError("needs root and loop devices");
        return;
    }
    Disks disks;
    if (int(disks.disks.size()) != diskCount) {
        state.SkipWithError("could not attach 20 loop disks");
        return;
    }
    const std::string places = disks.places.path().string();
    ::setenv("BRELVARO_DISKUTIL_STATE", (places + "/state").c_str(), 1);
    ::setenv("BRELVARO_MEDIA_ROOT", (places + "/media").c_str(), 1);
    ::setenv("BRELVARO_CONTAINER", (places + "/container").c_str(), 1);

    // The program itself, up to where it needs no display: its libraries loaded.
    QElapsedTimer started;
    started.start();
    runCommand(std::string(BRELVARO_PROGRAM) + " --version >/dev/null");
    const double startSeconds = started.nsecsElapsed() / 1e9;

    double slowest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        platform::CommandPaths paths;
        paths.putFirst(QString::fromStdString(places + "/bin"));
        platform::LocalCommandRunner runner;
        platform::PkexecAdminSession admin(paths);
        platform::DiskutilDescriptions descriptions(runner, paths);
        platform::UdevDiskEvents events;
        platform::LibmountMountTable mountTable;
        platform::SettingsPreferences storedPreferences(QString::fromStdString(places + "/prefs.conf"));
        platform::RunPreferences preferences(storedPreferences);
        platform::FileSharedContainer container(QString::fromStdString(places + "/container"));
        FakeOpener opener;
        platform::TimerScheduler scheduler;
        platform::SystemClock clock;
        preferences.holdShowImages(true); // as --show-images does
        model::StoreServices services{runner, admin, descriptions, &events, mountTable, preferences, container,
                                      opener, scheduler, clock, paths, QString::fromStdString(places), {}};
        auto store = std::make_unique<model::DiskStore>(std::move(services));
        auto window = std::make_unique<ui::MainWindow>(*store);
        window->show();
        QElapsedTimer limit;
        limit.start();
        QTimer wakeUp; // the limit is looked at even when nothing else happens
        wakeUp.start(50);
        while (!allListed(*window, disks) && limit.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const bool listed = allListed(*window, disks);
        QApplication::processEvents();
        window->repaint();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        window.reset();
        store.reset();
        QThreadPool::globalInstance()->waitForDone();
        if (!listed) {
            state.SkipWithError("the sidebar did not list the 20 disks within 20 s");
            break;
        }
    }
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["start_ms"] = startSeconds * 1000;
    state.counters["application_ms"] = applicationSeconds * 1000;
    for (const char* name : {"BRELVARO_DISKUTIL_STATE", "BRELVARO_MEDIA_ROOT", "BRELVARO_CONTAINER"})
        ::unsetenv(name);
}

} // namespace

BENCHMARK(firstWindowWithData)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QElapsedTimer timer;
    timer.start();
    QApplication application(argc, argv);
    applicationSeconds = timer.nsecsElapsed() / 1e9;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
