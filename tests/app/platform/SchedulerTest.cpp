/*
 * Checks the two schedulers in turn: one driven by the Qt event loop, one whose time moves only
 * through advance(). The callbacks append to a list, so its order shows what ran and when.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/platform/TimerScheduler.h"
#include "tests/app/support/ManualScheduler.h"

using namespace brelvaro::platform;
using namespace std::chrono_literals;

TEST(Scheduler, runsCallbacksOnTheEventLoopAndDropsThoseOfAGoneContext)
{
    TimerScheduler scheduler;
    QObject kept;
    auto* gone = new QObject;
    QStringList ran;
    scheduler.after(20ms, &kept, [&] { ran.append(QStringLiteral("später")); });
    scheduler.after(0ms, &kept, [&] { ran.append(QStringLiteral("gleich")); });
    scheduler.after(0ms, gone, [&] { ran.append(QStringLiteral("verworfen")); });
    // Deleted before the event loop gets a turn, so this callback is still pending and has to be
    // dropped.
    delete gone;
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 5000));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("gleich"), QStringLiteral("später")}));
}

TEST(Scheduler, theManualSchedulerRunsWhatFallsDueAsTimeAdvances)
{
    ManualScheduler scheduler;
    QObject context;
    QStringList ran;
    scheduler.after(600ms, &context, [&] { ran.append(QStringLiteral("a")); });
    scheduler.after(100ms, &context, [&] {
        ran.append(QStringLiteral("b"));
        scheduler.after(100ms, &context, [&] { ran.append(QStringLiteral("c")); });
    });
    // b runs at 100 ms and asks for c 100 ms later, so c falls due at 200 ms within the same step;
    // a needs 600.
    scheduler.advance(599ms);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    scheduler.advance(1ms);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}
