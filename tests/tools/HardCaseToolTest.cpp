// The tool on the hard cases ntfs-3g makes (named streams in extension
// records, a file in thousands of runs, a large directory, compressed files):
// export gives the source tree, ls lists what ntfsls lists, cat and streams
// give what ntfscat reads.
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tools/brelvaro-ntfs/Commands.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;

namespace {
// Puts each line into a set, so two listings compare equal whatever their order, and a name
// printed twice counts once. The closing newline adds no empty entry: "a\nb\n" gives {a, b}, and
// empty text gives an empty set.
std::set<std::string> lineSet(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

class HardCaseToolTest : public ::testing::TestWithParam<HardCaseAt> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        fixture = &hardFixture(GetParam().hardCase, GetParam().clusterSize);
    }
    // Gives the peer's bytes for a path; an empty stream name reads the unnamed data. A nonzero
    // exit status is recorded as a test failure, but the output is still returned and the caller
    // goes on to compare it.
    std::string ntfscat(const std::string& path, const std::string& stream = "") const
    {
        // 0x80 is the type of the $DATA attribute, and -n picks the named one. The closing blank
        // separates the options from the image path.
        std::string attribute = stream.empty() ? "" : "-a 0x80 -n " + shellQuoted(stream) + " ";
        CommandResult result = runCommand("ntfscat " + attribute + shellQuoted(fixture->image.string()) + " "
                                          + shellQuoted(path));
        EXPECT_EQ(result.exitStatus, 0) << path << " " << stream;
        return result.output;
    }
    // The items whose bytes the peers read through a list, runs or compression.
    std::set<std::string> hardItems() const
    {
        // A set, because one path may stand in several of the fixture's lists and should be read
        // only once.
        std::set<std::string> paths(fixture->compressed.begin(), fixture->compressed.end());
        for (const auto& listed : fixture->listed)
            paths.insert(listed.path);
        for (const auto& fragment : fixture->fragmented)
            paths.insert(fragment.path);
        return paths;
    }

    // Null until SetUp has run; the test bodies dereference it without a check.
    const NTFSFixture* fixture = nullptr;
};

TEST_P(HardCaseToolTest, ExportGivesTheSourceTree)
{
    tooltest::TempDir target;
    tooltest::ToolRun run = tooltest::runInProcess({"export", fixture->image, "/", target.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // diff prints nothing for equal trees, so empty output means that no name is missing or extra
    // on either side and that all file contents match.
    CommandResult compared = runCommand("diff -r " + shellQuoted(fixture->source.string()) + " "
                                        + shellQuoted(target.path().string()));
    EXPECT_EQ(compared.output, "");
}

TEST_P(HardCaseToolTest, LsListsWhatNtfslsLists)
{
    std::vector<std::string> dirs = fixture->dirs;
    // The empty string stands for the root: the fixture's paths carry no leading slash, so "/" +
    // dir yields "/" here.
    dirs.push_back("");
    for (const std::string& dir : dirs) {
        std::set<std::string> peer
            = lineSet(runCommand("ntfsls -p " + shellQuoted("/" + dir) + " " + shellQuoted(fixture->image.string()))
                          .output);
        peer.erase(".");
        peer.erase("..");
        // The volume's own metadata files, such as $MFT, live in the root, so names starting with
        // '$' are dropped from the peer's list there and kept in every other directory. erase
        // returns the following iterator, which keeps the loop valid after a removal.
        if (dir.empty()) {
            for (auto name = peer.begin(); name != peer.end();)
                name = name->front() == '$' ? peer.erase(name) : std::next(name);
        }
        tooltest::ToolRun run = tooltest::runInProcess({"ls", fixture->image, "/" + dir});
        EXPECT_EQ(run.status, 0) << dir << run.err;
        EXPECT_EQ(lineSet(run.out), peer) << "/" << dir;
    }
}

TEST_P(HardCaseToolTest, CatAndStreamsReadWhatNtfscatReads)
{
    for (const std::string& path : hardItems()) {
        // A directory has no unnamed data to read; its named streams are still covered by the
        // loops below.
        if (std::find(fixture->dirs.begin(), fixture->dirs.end(), path) != fixture->dirs.end())
            continue;
        tooltest::ToolRun run = tooltest::runInProcess({"cat", fixture->image, "/" + path});
        EXPECT_EQ(run.status, 0) << path << run.err;
        // Compared inside EXPECT_TRUE so that a mismatch reports the path alone; EXPECT_EQ would
        // print both contents.
        EXPECT_TRUE(run.out == ntfscat(path)) << path;
    }
    // Filled while the single streams are read, so that the last loop can ask for each path once
    // and expect its complete set of names.
    std::map<std::string, std::set<std::string>> streamsOf;
    for (const auto& stream : fixture->streams) {
        streamsOf[stream.path].insert(stream.name);
        tooltest::ToolRun run = tooltest::runInProcess({"cat", fixture->image, "/" + stream.path, "--stream", stream.name});
        EXPECT_EQ(run.status, 0) << stream.path << ":" << stream.name << run.err;
        EXPECT_TRUE(run.out == ntfscat(stream.path, stream.name)) << stream.path << ":" << stream.name;
    }
    for (const auto& [path, names] : streamsOf) {
        tooltest::ToolRun run = tooltest::runInProcess({"streams", fixture->image, "/" + path});
        EXPECT_EQ(run.status, 0) << path << run.err;
        EXPECT_EQ(lineSet(run.out), names) << path;
    }
}

// The suffix of a test name must be unique, so the two compressed cases, which share one HardCase,
// carry their cluster size in the name.
INSTANTIATE_TEST_SUITE_P(HardCases, HardCaseToolTest,
                         ::testing::Values(HardCaseAt{"manyStreams", HardCase::manyStreams, 4096},
                                           HardCaseAt{"fragmented", HardCase::fragmented, 4096},
                                           HardCaseAt{"largeDirectory", HardCase::largeDirectory, 4096},
                                           HardCaseAt{"compressed512", HardCase::compressed, 512},
                                           HardCaseAt{"compressed4096", HardCase::compressed, 4096}),
                         [](const ::testing::TestParamInfo<HardCaseAt>& info) { return std::string(info.param.name); });
} // namespace
