// The tool writes the hard cases ntfs-3g makes: a file in thousands of runs
// and files with hundreds of named streams, all with attribute lists, are
// grown, shrunk, given streams, renamed, moved and removed. After every step
// ntfscat reads what the step leaves, and ntfsfix -n, ntfsresize --info and
// our checker find nothing.
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
namespace fs = std::filesystem;

// What a step leaves: the bytes of a file or stream, or that it is gone.
struct Expected {
    // Absolute on the volume, with a leading slash, unlike the paths in the fixture's lists.
    std::string path;
    std::string stream; // empty: the unnamed data
    // nullopt demands that ntfscat fails; an empty Bytes would instead demand data that exists
    // with length zero.
    std::optional<Bytes> content;
};

struct Step {
    // words[0] is the command and words[1] a path on the volume; the test inserts the image
    // between them.
    std::vector<std::string> words; // the command and its operands after the image
    // May also name streams the step does not touch, to show that they survive it.
    std::vector<Expected> after;
};

// Holds a function instead of finished steps, because the steps need the fixture and the input
// directory, which are at hand only once a test runs.
struct Case {
    const char* name;
    HardCase hardCase;
    // Steps built from the fixture's own bytes.
    std::vector<Step> (*steps)(const NTFSFixture& fixture, const fs::path& inputs);
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// the raw bytes of the struct would be printed.
void PrintTo(const Case& hard, std::ostream* out) { *out << hard.name; }

Bytes concatenated(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// All inputs are written while the step list is built, before the first step runs. Each step
// therefore needs a file name of its own: a reused name would hand the earlier step the later
// bytes.
fs::path hostInput(const fs::path& inputs, const std::string& name, const Bytes& bytes)
{
    tooltest::writeFile(inputs / name, bytes);
    return inputs / name;
}

// The steps form a chain on one file: each starts from what the one before left, and after the mv
// only the new name is valid. Reordering them breaks the expected contents.
std::vector<Step> fragmentedSteps(const NTFSFixture& fixture, const fs::path& inputs)
{
    const std::string path = "/frag/fragmented.bin";
    const Bytes source = fixture.sourceBytes("frag/fragmented.bin");
    const Bytes grown = concatenated(source, tooltest::patternBytes(300000, 11));
    const Bytes shrunk(grown.begin(), grown.begin() + 5000);
    // Growing by truncate must yield zeros, not bytes from before the shrinking: 5000 kept bytes
    // and 15000 zeros make the 20000 asked for.
    const Bytes regrown = concatenated(shrunk, Bytes(15000, 0));
    return {
        {{"put", path, "--from", hostInput(inputs, "grown", grown).string()}, {{path, "", grown}}},
        {{"mv", path, "/verschoben.bin"}, {{path, "", std::nullopt}, {"/verschoben.bin", "", grown}}},
        {{"truncate", "/verschoben.bin", "5000"}, {{"/verschoben.bin", "", shrunk}}},
        {{"truncate", "/verschoben.bin", "20000"}, {{"/verschoben.bin", "", regrown}}},
        {{"put", "/verschoben.bin", "--from", hostInput(inputs, "again", grown).string()},
         {{"/verschoben.bin", "", grown}}},
        {{"rm", "/verschoben.bin"}, {{"/verschoben.bin", "", std::nullopt}}},
    };
}

// Later steps lean on earlier ones: "neu" is set first and must still read back after the removal
// of another stream and after the move to /viele.bin. No step creates "s-002", so the fixture has
// to supply it.
std::vector<Step> streamSteps(const NTFSFixture& fixture, const fs::path& inputs)
{
    const Bytes small = tooltest::patternBytes(200, 21);
    const Bytes large = tooltest::patternBytes(10000, 22);
    const Bytes content = tooltest::patternBytes(200000, 23);
    const std::string many = "/streams/many.bin";
    return {
        {{"setstream", many, "neu", "--from", hostInput(inputs, "small", small).string()}, {{many, "neu", small}}},
        {{"setstream", many, "s-001", "--from", hostInput(inputs, "large", large).string()}, {{many, "s-001", large}}},
        {{"rmstream", many, "s-002"}, {{many, "s-002", std::nullopt}, {many, "neu", small}}},
        {{"put", many, "--from", hostInput(inputs, "content", content).string()},
         {{many, "", content}, {many, "s-001", large}}},
        {{"mv", many, "/viele.bin"}, {{many, "", std::nullopt}, {"/viele.bin", "neu", small}}},
        {{"mv", "/streams/mixed.bin", "/streams/gemischt.bin"},
         {{"/streams/gemischt.bin", "", fixture.sourceBytes("streams/mixed.bin")}}},
        // A directory whose streams spill into extension records takes and gives up names.
        {{"put", "/streams/folder/neu.bin", "--from", hostInput(inputs, "inner", content).string()},
         {{"/streams/folder/neu.bin", "", content}}},
        {{"mv", "/streams/folder/neu.bin", "/streams/folder/anders.bin"},
         {{"/streams/folder/neu.bin", "", std::nullopt}, {"/streams/folder/anders.bin", "", content}}},
        {{"rm", "/streams/folder/anders.bin"}, {{"/streams/folder/anders.bin", "", std::nullopt}}},
        {{"rm", "/viele.bin"}, {{"/viele.bin", "", std::nullopt}}},
        {{"rm", "/streams/gemischt.bin"}, {{"/streams/gemischt.bin", "", std::nullopt}}},
    };
}

class HardCaseWriteTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        fixture = &hardFixture(GetParam().hardCase);
        // The steps change the volume, so they work on a copy and leave the fixture's image as it
        // was.
        image = copyOfImage(*fixture, dir / "kopie.img");
    }
    // What ntfscat reads, none when it finds nothing there.
    std::optional<Bytes> ntfscat(const Expected& expected) const
    {
        const std::string attribute = expected.stream.empty() ? "" : "-a 0x80 -n " + shellQuoted(expected.stream) + " ";
        CommandResult result = runCommand("ntfscat " + attribute + shellQuoted(image.string()) + " "
                                          + shellQuoted(expected.path) + " 2>/dev/null");
        // Any nonzero exit status counts as absence. Where bytes are expected, such a failure
        // still shows up, as a mismatch in has_value.
        if (result.exitStatus != 0)
            return std::nullopt;
        return Bytes(result.output.begin(), result.output.end());
    }

    const NTFSFixture* fixture = nullptr;
    ScopedTempDir dir;
    // Host files for --from, kept apart from the directory that holds the image.
    ScopedTempDir inputs{"brelvaro-eingaben"};
    fs::path image;
};

TEST_P(HardCaseWriteTest, EveryStepReadsBackAndChecksClean)
{
    for (const Step& step : GetParam().steps(*fixture, inputs.path())) {
        std::vector<std::string> words = step.words;
        // {"mv", "/a", "/b"} becomes {"mv", image, "/a", "/b"}, so words[2] in the trace is the
        // path the step acts on. Each step needs at least one operand for that.
        words.insert(words.begin() + 1, image.string());
        SCOPED_TRACE(words.front() + " " + words[2]);
        tooltest::CommandResult run = tooltest::runBinary(words, " </dev/null");
        // ASSERT ends the test here, since the later steps build on this one; the EXPECT checks
        // below let the remaining checks run.
        ASSERT_EQ(run.status, 0) << run.err;
        for (const Expected& expected : step.after) {
            const std::optional<Bytes> read = ntfscat(expected);
            EXPECT_EQ(read.has_value(), expected.content.has_value()) << expected.path << ":" << expected.stream;
            // Contents are compared only when both sides exist, so neither empty optional is
            // dereferenced; a difference in presence was reported just above.
            if (read && expected.content) {
                EXPECT_TRUE(*read == *expected.content) << expected.path << ":" << expected.stream;
            }
        }
        // Checked inside the loop, so that damage is reported under the step that caused it and
        // not only at the end.
        writetest::expectPeersFindNothing(image);
        // --info only examines the volume and changes nothing, so the next step finds the image as
        // this one left it.
        CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
        EXPECT_EQ(resize.exitStatus, 0) << resize.output;
    }
}

INSTANTIATE_TEST_SUITE_P(HardCases, HardCaseWriteTest,
                         ::testing::Values(Case{"fragmented", HardCase::fragmented, fragmentedSteps},
                                           Case{"manyStreams", HardCase::manyStreams, streamSteps}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
} // namespace
