// The write subcommands through the real binary on fresh mkntfs volumes:
// ten thousand files in one directory, a deep tree, renames and moves, and
// removal of everything again. After each phase ntfs-3g must show exactly
// the expected tree, ntfsfix -n must pass and our checker must be silent.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using writetest::Tree;

constexpr int manyFiles = 10000;
constexpr int treeDepth = 40;
constexpr std::uint64_t imageBytes = 128 * 1048576;

// Long enough that an index block holds a few dozen of them.
std::string manyName(int i)
{
    std::string number = std::to_string(i);
    return "Eintrag Nummer " + std::string(5 - number.size(), '0') + number + " mit Leerzeichen.txt";
}

std::string levelPath(int depth)
{
    std::string path = "tief";
    for (int level = 1; level <= depth; ++level)
        path += "/Ebene " + std::to_string(level);
    return path;
}

// Moves a path and everything below it in the model.
void moveInTree(Tree& tree, const std::string& from, const std::string& to)
{
    Tree moved;
    for (auto it = tree.begin(); it != tree.end();) {
        if (*it == from || it->rfind(from + "/", 0) == 0) {
            moved.insert(to + it->substr(from.size()));
            it = tree.erase(it);
        } else {
            ++it;
        }
    }
    tree.insert(moved.begin(), moved.end());
}

void eraseBelow(Tree& tree, const std::string& path)
{
    std::erase_if(tree, [&](const std::string& p) { return p == path || p.rfind(path + "/", 0) == 0; });
}

class WriteLifecycleTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        image = dir / "schreiben.img";
        writetest::makeFreshVolume(image, GetParam(), imageBytes);
    }

    void runBatch(const std::vector<std::string>& lines)
    {
        const std::filesystem::path input = dir / "zeilen.txt";
        {
            std::ofstream out(input, std::ios::binary | std::ios::trunc);
            for (const std::string& line : lines)
                out << line << '\n';
        }
        tooltest::CommandResult run = tooltest::runBinary({"batch", image.string()}, " < " + shellQuoted(input.string()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }

    void expectSound(const std::string& phase)
    {
        SCOPED_TRACE(phase);
        EXPECT_EQ(writetest::treeDifference(expected, writetest::treeSeenByNtfs3g(image)), "");
        writetest::expectPeersFindNothing(image);
    }

    ScopedTempDir dir;
    std::filesystem::path image;
    Tree expected;
};

TEST_P(WriteLifecycleTest, CreateRenameMoveAndRemoveEverything)
{
    // Phase 1: one batch creates it all, quoted in every way the lines allow.
    std::vector<std::string> lines = {"# Anlegen", "", "mkdir /viele", "mkdir /ziel", "mkdir /leer",
                                      "touch /einzeln.txt", "mkdir /quelle", "touch /quelle/Readme",
                                      "touch '/quelle/it'\\''s here'", "touch /quelle/mit\\ Rückstrich",
                                      "  mkdir \"/quelle/Ärger #1\"  ", "touch \"/quelle/Ärger #1/日本語.txt\""};
    expected = {"viele", "ziel", "leer", "einzeln.txt", "quelle", "quelle/Readme", "quelle/it's here",
                "quelle/mit Rückstrich", "quelle/Ärger #1", "quelle/Ärger #1/日本語.txt"};
    for (int i = 0; i < manyFiles; ++i) {
        lines.push_back("touch " + writetest::batchQuoted("/viele/" + manyName(i)));
        expected.insert("viele/" + manyName(i));
    }
    for (int depth = 0; depth <= treeDepth; ++depth) {
        lines.push_back("mkdir " + writetest::batchQuoted("/" + levelPath(depth)));
        expected.insert(levelPath(depth));
    }
    lines.push_back("touch " + writetest::batchQuoted("/" + levelPath(treeDepth) + "/unten.txt"));
    expected.insert(levelPath(treeDepth) + "/unten.txt");
    runBatch(lines);
    expectSound("created");
    {
        // Ten thousand names need blocks below blocks below the root.
        NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
        volume.loadUpcase();
        DirIndex index(volume, volume.lookup("/viele"));
        EXPECT_GE(index.searchPath(utf16FromUTF8(manyName(manyFiles / 2))).path.size(), 3u);
    }

    // Phase 2: renames in place and across directories, case-only renames
    // of a file and a folder, folders moved with their trees.
    lines.clear();
    auto move = [&](const std::string& from, const std::string& to, const std::string& modelTo) {
        lines.push_back("mv " + writetest::batchQuoted("/" + from) + " " + writetest::batchQuoted("/" + to));
        moveInTree(expected, from, modelTo);
    };
    for (int i = 0; i < manyFiles; i += 10)
        move("viele/" + manyName(i), "viele/Umbenannt " + std::to_string(i) + ".dat",
             "viele/Umbenannt " + std::to_string(i) + ".dat");
    for (int i = 5; i < manyFiles; i += 20)
        move("viele/" + manyName(i), "ziel", "ziel/" + manyName(i));
    move("viele/" + manyName(1), "ziel/Neuer Name.txt", "ziel/Neuer Name.txt");
    move("viele/" + manyName(7), "viele/" + uppercased(manyName(7)), "viele/" + uppercased(manyName(7)));
    move("quelle/Readme", "quelle/README", "quelle/README");
    move(levelPath(20), "ziel", "ziel/Ebene 20");
    move("quelle", "ziel/Quelle verschoben", "ziel/Quelle verschoben");
    move("ziel/Quelle verschoben", "ziel/QUELLE verschoben", "ziel/QUELLE verschoben");
    move("einzeln.txt", "leer", "leer/einzeln.txt");
    runBatch(lines);
    expectSound("renamed and moved");

    // Phase 3: away with all of it.
    lines = {"rm /leer/einzeln.txt", "rm /leer", "rm -r /viele", "rm -r /tief", "rm -r /ziel"};
    for (const char* path : {"leer", "viele", "tief", "ziel"})
        eraseBelow(expected, path);
    ASSERT_EQ(expected, Tree{});
    runBatch(lines);
    expectSound("removed");
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, WriteLifecycleTest, ::testing::Values(512, 4096, 65536),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "cluster" + std::to_string(info.param);
                         });
} // namespace
