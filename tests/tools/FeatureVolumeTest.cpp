// Structures a small sample does not reach: a directory index of many
// blocks, hard links, a sparse file, a fragmented file and a record whose
// many named streams need an attribute list. Checked against ntfsls and ntfscat.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "extension/device/Unicode.h"
#include "tests/tools/ToolFixture.h"
#include "tests/tools/ToolRun.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;

namespace {
using namespace tooltest;

// SetUp formats a 64 MiB image, mounts it and fills it with one chain of shell commands. The mount
// is local to SetUp, so its lifetime ends before the test reads the image file directly. The test
// then runs the real binary and holds its output against the ntfs tools or against values known
// from the shell commands. Both constants feed the shell loops as well as the expected counts, so
// changing one keeps the two in step.
constexpr int manyFiles = 600;
constexpr int manyStreams = 80;

// A final newline adds no empty entry, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". Empty text gives an empty list.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return result;
}

class FeatureVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!canMountNTFS())
            GTEST_SKIP() << "needs root and /dev/fuse for ntfs-3g";
        image = (dir / "features.img").string();
        makeNTFSImage(image, 64 * 1048576, "Merkmale");
        ScopedMount mount(image, dir / "mnt");
        const std::string root = shellQuoted(mount.path());
        // Appending 30000 bytes in turn with writing 8192-byte filler files is meant to scatter
        // the growing file. conv=notrunc keeps the sparse file at 20 MiB when five bytes are
        // written into its middle.
        CommandResult filled = runCommand(
            "cd " + root + " && mkdir viele andere"
            " && for i in $(seq 1 " + std::to_string(manyFiles) + "); do echo $i > viele/eintrag-$i-mit-längerem-Namen.txt; done"
            " && echo verknüpft > original && ln original zweiter && ln original andere/dritter"
            " && truncate -s 20M dünn.bin && printf mitte | dd of=dünn.bin bs=1 seek=10000000 conv=notrunc status=none"
            " && for i in $(seq 1 40); do head -c 30000 /dev/urandom >> zerstückelt.bin; head -c 8192 /dev/urandom > andere/füller-$i; done"
            " && for i in $(seq 1 " + std::to_string(manyStreams) + "); do setfattr -n user.strom$i -v wert$i original; done");
        ASSERT_EQ(filled.status, 0) << filled.err;
    }

    // The image goes right after the subcommand, so {"cat", "/original"} becomes cat, image,
    // /original. At least one word must be given, since the insert position lies behind the first.
    CommandResult ours(std::vector<std::string> words)
    {
        words.insert(words.begin() + 1, image);
        return runBinary(words);
    }

    TempDir dir;
    std::string image;
};

TEST_F(FeatureVolumeTest, AgreesWithNtfslsAndNtfscat)
{
    // ntfsls walks index blocks in storage order, we in collation order: the
    // same names, ours sorted by the volume's up-case rule.
    std::vector<std::string> listed = lines(ours({"ls", "/viele"}).out);
    std::vector<std::string> theirs = lines(withoutDotEntries(runCommand("ntfsls -p /viele " + shellQuoted(image)).out));
    ASSERT_EQ(listed.size(), std::size_t(manyFiles));
    EXPECT_TRUE(std::is_permutation(listed.begin(), listed.end(), theirs.begin(), theirs.end()));
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                               [](const std::string& a, const std::string& b) { return uppercased(a) < uppercased(b); }));
    // Each file holds its own number, so the content proves that the lookup reached the right one
    // of 600 entries.
    EXPECT_EQ(ours({"cat", "/VIELE/eintrag-437-mit-längerem-Namen.txt"}).out, "437\n");

    for (const char* path : {"/original", "/zweiter", "/andere/dritter", "/dünn.bin", "/zerstückelt.bin", "/andere/füller-40"}) {
        CommandResult content = ours({"cat", path});
        EXPECT_EQ(content.status, 0) << content.err;
        // Comparing inside EXPECT_TRUE makes a failure print the path instead of up to 20 MiB of
        // binary data.
        EXPECT_TRUE(content.out == runCommand("ntfscat " + shellQuoted(image) + " " + shellQuoted(path)).out) << path;
    }
    nlohmann::json original = nlohmann::json::parse(ours({"stat", "/original", "--json"}).out);
    EXPECT_EQ(original["linkCount"], 3);
    // Hard links are names for one record, so both paths must report the same number.
    EXPECT_EQ(nlohmann::json::parse(ours({"stat", "/andere/dritter", "--json"}).out)["number"], original["number"]);
    EXPECT_EQ(lines(ours({"streams", "/original"}).out).size(), std::size_t(manyStreams));
    // setfattr stores the value without a newline, unlike the files written by echo.
    EXPECT_EQ(ours({"cat", "/original", "--stream", "strom77"}).out, "wert77");
    // The size is the logical length, 20971520 bytes, although only five were written.
    EXPECT_EQ(nlohmann::json::parse(ours({"stat", "/dünn.bin", "--json"}).out)["size"], 20 * 1048576);
}
} // namespace
