// The window's sidebar following the store: 20 disks with 4 partitions
// each, a volume far down the list selected and the list scrolled half
// way; every iteration changes the listing (free space, one volume mounted
// or not; the selected volume's free space too, or only other disks) and
// times the refresh until the window has painted the new rows.
// The goal is at most 30 ms, with the selection and the scroll position
// kept; an iteration that loses either ends the benchmark with an error.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

#include "app/ui/SidebarModel.h"
#include "tests/app/ui/WindowFixture.h"

namespace {

// The selected volume is sds3 (disk 17); with othersOnly its disk stays as it is.
QList<FakeDisk> twentyDisks(int round, bool othersOnly)
{
    QList<FakeDisk> disks;
    for (int number = 0; number < 20; ++number) {
        const QString id = QStringLiteral("sd") + QChar(u'b' + number);
        FakeDisk disk{id, QStringLiteral("Vendor"), QStringLiteral("Stick ") + QString::number(number),
                      qint64(64) << 30, QStringLiteral("GUID_partition_scheme"), QStringLiteral("USB"), {}};
        for (int partition = 1; partition <= 4; ++partition) {
            const QString volume = id + QString::number(partition);
            const bool ntfs = partition % 2 == 1;
            // The first disk's first volume comes and goes; the free space changes.
            const bool mounted = !(number == 0 && partition == 1 && round % 2 == 1);
            const int change = othersOnly && number == 17 ? 0 : round;
            disk.volumes.append(FakeVolume{volume, QStringLiteral("Microsoft Basic Data"),
                                           ntfs ? QStringLiteral("ntfs") : QStringLiteral("exfat"),
                                           QStringLiteral("Volume ") + volume, qint64(16) << 30,
                                           mounted ? QStringLiteral("/media/user/") + volume : QString(),
                                           (qint64(8) << 30) + change * 4096, ntfs});
        }
        disks.append(disk);
    }
    return disks;
}

void sidebarUpdate(benchmark::State& state)
{
    const bool othersOnly = state.range(0) == 1;
    WindowFixture fixture;
    fixture.attach(twentyDisks(0, othersOnly));
    fixture.open();
    auto* list = fixture.window->findChild<QTreeView*>(QStringLiteral("sidebarList"));
    const QString selected = QStringLiteral("sds3");
    fixture.store->setSelection(selected);
    QApplication::processEvents();
    QScrollBar* scroll = list->verticalScrollBar();
    if (scroll->maximum() < 10) {
        state.SkipWithError("the list does not scroll; the window is too high");
        return;
    }
    scroll->setValue(scroll->maximum() / 2);
    const int position = scroll->value();
    QApplication::processEvents();

    // Where the time goes: the listing on the worker thread until the rows
    // are reset, the rows and the list, the detail page, the paint.
    QElapsedTimer timer;
    qint64 resetStarted = 0;
    qint64 resetDone = 0;
    QObject::connect(list->model(), &QAbstractItemModel::modelAboutToBeReset,
                     [&] { resetStarted = timer.nsecsElapsed(); });
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { resetDone = timer.nsecsElapsed(); });
    int round = 0;
    double slowest = 0;
    double paintSeconds = 0;
    double listingSeconds = 0;
    double rowsSeconds = 0;
    double detailSeconds = 0;
    for (auto _ : state) {
        fixture.attach(twentyDisks(++round, othersOnly));
        timer.start();
        bool done = false;
        fixture.store->refresh([&] { done = true; });
        while (!done)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 refreshed = timer.nsecsElapsed();
        QApplication::processEvents(); // the detail page, rebuilt once for all changes
        const qint64 painting = timer.nsecsElapsed();
        listingSeconds += resetStarted / 1e9;
        rowsSeconds += (resetDone - resetStarted) / 1e9;
        detailSeconds += (painting - refreshed) / 1e9;
        fixture.window->repaint(); // what the user sees: painted, not only laid out
        const double seconds = timer.nsecsElapsed() / 1e9;
        paintSeconds += seconds - painting / 1e9;
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        if (fixture.store->selection() != selected || list->currentIndex().data(
                brelvaro::ui::SidebarModel::idRole).toString() != selected) {
            state.SkipWithError("the selection was lost");
            break;
        }
        if (scroll->value() != position) {
            state.SkipWithError(("the scroll position moved from " + std::to_string(position) + " to " +
                                 std::to_string(scroll->value()))
                                    .c_str());
            break;
        }
    }
    state.counters["slowest_ms"] = slowest * 1000;
    const double perRound = round > 0 ? 1000.0 / round : 0;
    state.counters["listing_ms"] = listingSeconds * perRound;
    state.counters["rows_ms"] = rowsSeconds * perRound;
    state.counters["detail_ms"] = detailSeconds * perRound;
    state.counters["paint_ms"] = paintSeconds * perRound;
    state.counters["rows"] = list->model()->rowCount() * 5;
}

} // namespace

// 0: the selected volume changes too; 1: only other disks change.
BENCHMARK(sidebarUpdate)->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
