// Volumes written by Windows 10 (whole-disk images with an MBR): listings and
// contents through --partition 1 agree with ntfsls and ntfscat on the
// partition alone.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fixtures/FixtureCache.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;

namespace {
using tooltest::runBinary;
using tooltest::withoutDotEntries;
using Result = tooltest::CommandResult;

Result shell(const std::string& line) { return tooltest::runCommand(line); }
std::string shellWord(const std::string& text) { return tooltest::shellQuoted(text); }
struct Sample {
    const char* file;
    const char* label;
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.file; }

const Sample samples[] = {
    {"ntfs-lastaccess.raw.gz", "Last access"},
    {"ntfs-si-vs-fn.raw.gz", "SI-vs-FN"},
};

class WindowsSampleTest : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override
    {
        std::optional<std::filesystem::path> whole = windowsFixture(GetParam().file);
        if (!whole)
            GTEST_SKIP() << "no Windows sample " << GetParam().file;
        disk = whole->string();
        // ntfsls and ntfscat take no offset: they get the partition as a file of its own.
        std::filesystem::path cached = cachedBuild(
            std::string("tools-partition-") + GetParam().file, std::to_string(std::filesystem::file_size(*whole)),
            [&](const std::filesystem::path& building) {
                Result copied = shell("dd if=" + shellWord(disk) + " of=" + shellWord((building / "partition.raw").string())
                                      + " bs=65536 skip=" + std::to_string(windowsPartitionOffset / 65536)
                                      + " conv=sparse status=none");
                if (copied.status != 0)
                    throw std::runtime_error("dd: " + copied.err);
            });
        partition = (cached / "partition.raw").string();
    }

    Result tool(std::vector<std::string> words)
    {
        words.insert(words.begin() + 1, disk);
        words.insert(words.end(), {"--partition", "1"});
        return runBinary(words);
    }

    // Every directory and file below path, compared on the way.
    void compareTree(const std::string& path, int& files)
    {
        Result ours = tool({"ls", path});
        Result theirs = shell("ntfsls -p " + shellWord(path) + " " + shellWord(partition));
        ASSERT_EQ(ours.status, 0) << ours.err;
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        EXPECT_EQ(ours.out, withoutDotEntries(theirs.out)) << path;

        nlohmann::json entries = nlohmann::json::parse(tool({"ls", path, "--json"}).out);
        for (const auto& entry : entries) {
            const std::string child = (path == "/" ? "" : path) + "/" + entry["name"].get<std::string>();
            if (entry["isDirectory"]) {
                compareTree(child, files);
                continue;
            }
            Result content = tool({"cat", child});
            Result expected = shell("ntfscat " + shellWord(partition) + " " + shellWord(child));
            EXPECT_EQ(content.status, 0) << content.err;
            EXPECT_EQ(content.out, expected.out) << child;
            EXPECT_EQ(content.out.size(), entry["size"].get<std::size_t>()) << child;
            ++files;
        }
    }

    std::string disk;
    std::string partition;
};

TEST_P(WindowsSampleTest, AgreesWithNtfslsAndNtfscat)
{
    nlohmann::json info = nlohmann::json::parse(tool({"info", "--json"}).out);
    EXPECT_EQ(info["label"], GetParam().label);
    EXPECT_EQ(info["clusterSize"], 4096);
    EXPECT_EQ(info["volumeFlags"], 0x0080);
    EXPECT_EQ(info["dirty"], false);
    int files = 0;
    compareTree("/", files);
    EXPECT_GE(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Windows10, WindowsSampleTest, ::testing::ValuesIn(samples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                             return std::string(info.param.label) == "Last access" ? "LastAccess" : "SIvsFN";
                         });
} // namespace
