// The toolbar's busy indicator during a command that takes 2 s: the window
// over the window tests' stand-ins, whose runner holds the unmount command
// for 2 s; "Aushängen" is clicked and the indicator's paints are counted
// until the action is over. The indicator must keep moving: a blocked main
// thread would paint nothing. Reports the frames, the frames per second,
// the longest pause between two frames and the longest delay of a 10 ms
// timer on the main thread; more than 100 ms without a frame is an error.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "tests/app/ui/WindowFixture.h"

namespace {

using namespace std::chrono_literals;

class PaintCounter : public QObject {
public:
    QList<qint64> frames; // milliseconds since the click
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            frames.append(clock.elapsed());
        return QObject::eventFilter(watched, event);
    }
};

bool clickUnmount(WindowFixture& fixture)
{
    auto* button = fixture.window->findChild<QPushButton*>(QStringLiteral("unmountButton"));
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void busyIndicatorMoves(benchmark::State& state)
{
    WindowFixture fixture;
    fixture.attach(WindowFixture::twoSticks());
    fixture.open();
    fixture.store->setSelection(QStringLiteral("sdb1"));
    fixture.settle();
    // A first unmount tells which lines the action runs; those are made slow.
    const int known = int(fixture.runner.calls().size());
    if (!clickUnmount(fixture) || !fixture.settle()) {
        state.SkipWithError("no Aushängen button");
        return;
    }
    const QList<FakeCommandRunner::Call> calls = fixture.runner.calls();
    for (int index = known; index < calls.size(); ++index) {
        if (calls[index].line() != WindowFixture::listLine() && !calls[index].line().contains(QStringLiteral(" info ")))
            fixture.runner.delay(calls[index].line(), 2000ms);
    }
    auto* indicator = fixture.window->findChild<QProgressBar*>(QStringLiteral("busyProgress"));
    PaintCounter counter;
    indicator->installEventFilter(&counter);

    for (auto _ : state) {
        counter.frames.clear();
        qint64 timerLate = 0;
        QElapsedTimer ticks;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            timerLate = std::max(timerLate, ticks.restart() - 10);
        });
        counter.clock.start();
        if (!clickUnmount(fixture)) {
            state.SkipWithError("the button was not enabled");
            break;
        }
        ticks.start();
        probe.start(10);
        while (fixture.store->busyText())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        probe.stop();
        const qint64 busyMilliseconds = counter.clock.elapsed();
        state.SetIterationTime(busyMilliseconds / 1000.0);
        qint64 longestPause = counter.frames.isEmpty() ? busyMilliseconds : counter.frames.first();
        for (int index = 1; index < counter.frames.size(); ++index)
            longestPause = std::max(longestPause, counter.frames[index] - counter.frames[index - 1]);
        state.counters["frames"] = double(counter.frames.size());
        state.counters["fps"] = counter.frames.size() * 1000.0 / std::max<qint64>(busyMilliseconds, 1);
        state.counters["longest_pause_ms"] = double(longestPause);
        state.counters["timer_late_ms"] = double(timerLate);
        if (busyMilliseconds < 1900) {
            state.SkipWithError("the command did not take 2 s");
            break;
        }
        if (longestPause > 100) {
            state.SkipWithError("the busy indicator stood still");
            break;
        }
        fixture.settle();
    }
}

} // namespace

BENCHMARK(busyIndicatorMoves)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
