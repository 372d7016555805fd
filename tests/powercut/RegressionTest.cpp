// Faults that power cuts found, each with the smallest workload that showed
// it, checked after every device write: a split cut between its writes left
// names twice; a remove that moved a predecessor into an inner entry's place,
// or emptied a block, left the moved entry twice; a rename cut after its
// first write left a name on a record that did not carry it.
#include <iostream>

#include <gtest/gtest.h>

#include "tests/ntfs/IndexShape.h"
#include "tests/powercut/PowerCutRun.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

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

namespace {
// Saving by replacing: write a temporary file, then rename it over the
// file it replaces. A cut anywhere leaves the old file or the new one under
// the name, never neither.
struct RenameOverCase {
    const char* what;
    std::size_t oldSize;
    std::size_t newSize;
    const char* temporary;
    const char* target;
    int neighbours; // files in the target's directory besides it
};

const RenameOverCase renameOverCases[] = {
    {"resident contents, one directory", 100, 120, "d/.f.tmp", "d/f", 0},
    {"contents in clusters, one directory", 6000, 7000, "d/.f.tmp", "d/f", 0},
    {"source and target in different index blocks", 300, 5000, "d/A-neu", "d/Z-alt", 60},
    {"from another directory", 200, 9000, "tmp/f", "d/f", 0},
    {"from another directory into a large one", 5000, 200, "tmp/f", "d/M-ziel", 60},
};

TEST(PowerCutRegression, RenamesOverAFileLeaveTheOldOrTheNewUnderTheName)
{
    SKIP_WITHOUT_BASE();
    for (const RenameOverCase& c : renameOverCases) {
        SCOPED_TRACE(c.what);
        Session session(*baseImage(geometry));
        PrefixSummary summary = everyPrefix(
            [&](Session& s) {
                s.makeDirectory("d");
                s.makeDirectory("tmp");
                for (int i = 0; i < c.neighbours; ++i)
                    s.createFile("d/" + longName(i));
                s.createFile(c.target);
                s.write(c.target, 0, Bytes(c.oldSize, 1));
                s.createFile(c.temporary);
                s.write(c.temporary, 0, Bytes(c.newSize, 2));
                s.renameOver(c.temporary, c.target);
            },
            session);
        std::cout << c.what << ": " << summary.text() << "\n";
        ASSERT_EQ(session.volume().readStream(session.volume().lookup(c.target), ""), Bytes(c.newSize, 2));
        EXPECT_TRUE(summary.faults.empty()) << summary.faults.size() << " faults, the first: " << summary.faults.front();
    }
}
} // namespace

namespace {
// Directories renamed with what lies below them, within their parent and
// into another, under a name their record holds beside the old one and
// under one it cannot hold too. The rename either happens or is refused;
// a cut anywhere leaves the directory under the old name or the new one
// and never an entry whose record does not carry its name.
struct DirectoryRenameCase {
    const char* what;
    std::string from;
    std::string to;
};

const DirectoryRenameCase directoryRenameCases[] = {
    {"within its parent", "a/Mappe", "a/Umbenannt"},
    {"into another directory", "a/Mappe", "b/Verschoben"},
    {"within its parent, both names too long for one record", "a/" + std::string(200, 'M'),
     "a/" + std::string(200, 'N')},
    {"into another directory, both names too long for one record", "a/" + std::string(200, 'M'),
     "b/" + std::string(200, 'N')},
};

TEST(PowerCutRegression, DirectoryRenamesTakeTheirContentsAndLeaveOneName)
{
    SKIP_WITHOUT_BASE();
    for (const DirectoryRenameCase& c : directoryRenameCases) {
        SCOPED_TRACE(c.what);
        Session session(*baseImage(geometry));
        bool refused = false;
        PrefixSummary summary = everyPrefix(
            [&](Session& s) {
                s.makeDirectory("a");
                s.makeDirectory("b");
                s.makeDirectory(c.from);
                s.makeDirectory(c.from + "/innen");
                for (int i = 0; i < 6; ++i)
                    s.createFile(c.from + "/" + longName(i));
                s.createFile(c.from + "/innen/tief");
                s.write(c.from + "/innen/tief", 0, Bytes(3000, 5));
                try {
                    s.rename(c.from, c.to);
                } catch (const NTFSError& error) {
                    ASSERT_EQ(error.kind(), NTFSError::Kind::unsupported) << error.description();
                    refused = true;
                }
            },
            session);
        std::cout << c.what << (refused ? " (refused)" : "") << ": " << summary.text() << "\n";
        const std::string kept = refused ? c.from : c.to;
        EXPECT_EQ(session.volume().readStream(session.volume().lookup(kept + "/innen/tief"), ""), Bytes(3000, 5));
        EXPECT_TRUE(summary.faults.empty()) << summary.faults.size() << " faults, the first: " << summary.faults.front();
    }
}
} // namespace
