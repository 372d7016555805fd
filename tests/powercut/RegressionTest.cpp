// Faults that power cuts found, each with the smallest workload that showed
// it, checked after every device write: a split cut between its writes left
// names twice; a remove that moved a predecessor into an inner entry's place,
// or emptied a block, left the moved entry twice; a rename cut after its
// first write left a name on a record that did not carry it.
#include <gtest/gtest.h>

#include "IndexShape.h"
#include "PowerCutRun.h"

namespace {
const Geometry geometry{4096, 512};

std::string longName(int n)
{
    return "Eintrag-" + std::to_string(n * 37 % 101) + "-mit-einem-ziemlich-langen-Namen-" + std::string(30, 'x');
}

PrefixSummary everyPrefix(const std::function<void(Session&)>& workload, Session& session)
{
    workload(session);
    return checkPrefixes(*baseImage(geometry), session, 1);
}

#define SKIP_WITHOUT_BASE()          \
    if (!baseImage(geometry))        \
        GTEST_SKIP() << "mkntfs fehlt"

TEST(PowerCutRegression, SplitsNeverLeaveANameTwice)
{
    SKIP_WITHOUT_BASE();
    Session session(*baseImage(geometry));
    PrefixSummary summary = everyPrefix(
        [](Session& s) {
            s.makeDirectory("d");
            for (int i = 0; i < 100; ++i)
                s.createFile("d/" + longName(i));
        },
        session);
    // Splits below an inner level, not only the root moving down.
    EXPECT_EQ(indexShape(session.volume(), session.volume().lookup("d")).depth, 3u);
    EXPECT_TRUE(summary.faults.empty()) << summary.faults.front();
}

TEST(PowerCutRegression, RemovesThatMoveEntriesNeverLeaveOneTwice)
{
    SKIP_WITHOUT_BASE();
    Session session(*baseImage(geometry));
    std::size_t blocksBefore = 0;
    PrefixSummary summary = everyPrefix(
        [&](Session& s) {
            s.makeDirectory("d");
            for (int i = 0; i < 100; ++i)
                s.createFile("d/" + longName(i));
            blocksBefore = indexShape(s.volume(), s.volume().lookup("d")).markedBlocks;
            // Inner entries go, and whole blocks empty.
            for (int i = 0; i < 100; ++i)
                if (i % 10 != 0)
                    s.remove("d/" + longName(i));
        },
        session);
    EXPECT_LT(indexShape(session.volume(), session.volume().lookup("d")).markedBlocks, blocksBefore);
    EXPECT_TRUE(summary.faults.empty()) << summary.faults.front();
}

TEST(PowerCutRegression, RenamesLeaveTheOldNameTheNewOrBoth)
{
    SKIP_WITHOUT_BASE();
    Session session(*baseImage(geometry));
    PrefixSummary summary = everyPrefix(
        [](Session& s) {
            s.makeDirectory("a");
            s.makeDirectory("b");
            s.makeDirectory("a/innen");
            s.createFile("a/x");
            s.write("a/x", 0, Bytes(3000, 7));
            s.createFile("a/innen/y");
            s.rename("a/x", "b/x-verschoben");          // into another directory
            s.rename("b/x-verschoben", "b/X-VERSCHOBEN"); // case only
            s.rename("a/innen", "b/innen");             // a directory with contents
        },
        session);
    EXPECT_GT(summary.sawBetween, 0u);
    EXPECT_TRUE(summary.faults.empty()) << summary.faults.front();
}
} // namespace

namespace {
// A record whose resident content leaves no room for a second name: the
// content moves to clusters first, so that the rename can still link first.
TEST(PowerCutRegression, RenamesOfFullRecordsLinkFirstToo)
{
    SKIP_WITHOUT_BASE();
    for (std::size_t size : {560u, 600u, 640u}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        Session session(*baseImage(geometry));
        PrefixSummary summary = everyPrefix(
            [&](Session& s) {
                s.createFile("voll");
                s.write("voll", 0, Bytes(size, 3));
                s.rename("voll", "auch-voll");
            },
            session);
        EXPECT_GT(summary.sawBetween, 0u);
        EXPECT_TRUE(summary.faults.empty()) << summary.faults.front();
    }
}
} // namespace
