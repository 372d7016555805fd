// Volumes written by Windows 10 (whole-disk images with an MBR): listings and
// contents through --partition 1 agree with ntfsls and ntfscat on the
// partition alone.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolFixture.h"
#include "ToolRun.h"

namespace {
using namespace tooltest;
struct Sample {
    const char* file;
    const char* label;
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.file; }

const Sample samples[] = {
    {"ntfs-lastaccess.raw.gz", "Last access"},
    {"ntfs-si-vs-fn.raw.gz", "SI-vs-FN"},
};

// The partition starts at byte 65,536 of both images.
constexpr const char* partitionBlocks = "bs=65536 skip=1";

class WindowsSampleTest : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override
    {
        const std::filesystem::path packed = std::filesystem::path(BRELVARO_WINDOWS_SAMPLES) / GetParam().file;
        if (!std::filesystem::exists(packed))
            GTEST_SKIP() << "no Windows sample at " << packed;
        disk = (dir / "disk.raw").string();
        partition = (dir / "partition.raw").string();
        CommandResult unpacked = runCommand("gzip -dc " + shellQuoted(packed) + " | dd of=" + shellQuoted(disk)
                                            + " bs=65536 conv=sparse status=none && dd if=" + shellQuoted(disk)
                                            + " of=" + shellQuoted(partition) + " " + partitionBlocks
                                            + " conv=sparse status=none");
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    }

    CommandResult tool(std::vector<std::string> words)
    {
        words.insert(words.begin() + 1, disk);
        words.insert(words.end(), {"--partition", "1"});
        return runBinary(words);
    }

    // Every directory and file below path, compared on the way.
    void compareTree(const std::string& path, int& files)
    {
        CommandResult ours = tool({"ls", path});
        CommandResult theirs = runCommand("ntfsls -p " + shellQuoted(path) + " " + shellQuoted(partition));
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
            CommandResult content = tool({"cat", child});
            CommandResult expected = runCommand("ntfscat " + shellQuoted(partition) + " " + shellQuoted(child));
            EXPECT_EQ(content.status, 0) << content.err;
            EXPECT_EQ(content.out, expected.out) << child;
            EXPECT_EQ(content.out.size(), entry["size"].get<std::size_t>()) << child;
            ++files;
        }
    }

    TempDir dir;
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
