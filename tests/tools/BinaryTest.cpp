// The real binary: exit statuses, messages on stderr, bytes on stdout.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools/SampleVolume.h"
#include "tests/tools/ToolRun.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;

namespace {
using namespace tooltest;
struct UsageCase {
    std::vector<std::string> words;
    const char* message;
};

TEST(BinaryTest, UsageErrorsExitTwo)
{
    // Parsing fails before any image is opened, so img need not exist. Status 2 sets wrong usage
    // apart from 1, which stands for an operation that failed.
    const UsageCase cases[] = {
        {{}, "kein Befehl angegeben"},
        {{"mount", "img"}, "unbekannter Befehl \u201Emount\u201C"},
        {{"ls"}, "\u201Els\u201C: zu wenige Argumente"},
        {{"cat", "img"}, "\u201Ecat\u201C: zu wenige Argumente"},
        {{"ls", "img", "-x"}, "unbekannte Option \u201E-x\u201C"},
        {{"info", "img", "--partition", "null"}, "ungültige Partitionsnummer \u201Enull\u201C"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        CommandResult result = runBinary(c.words);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test: the message, then the usage text, whose further wording is left open.
        EXPECT_EQ(result.err.rfind("brelvaro-ntfs: " + std::string(c.message) + "\nAufruf:\n", 0), 0u) << result.err;
    }
}

TEST(BinaryTest, HelpGoesToStandardOutput)
{
    CommandResult result = runBinary({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("Aufruf:\n", 0), 0u);
    EXPECT_NE(result.out.find("export ABBILD PFAD ZIELORDNER"), std::string::npos);
    EXPECT_NE(result.out.find("batch ABBILD < BEFEHLE"), std::string::npos);
}

TEST(BinaryTest, ImagesThatAreNotNTFSExitOne)
{
    TempDir dir;
    // A readable file of 1 MiB of zeros fails on its contents, the path below on being opened.
    // Both end with 1 and differ only in the message.
    writeFile(dir / "nullen.img", Bytes(1048576));
    CommandResult zeros = runBinary({"info", dir / "nullen.img"});
    EXPECT_EQ(zeros.status, 1);
    EXPECT_EQ(zeros.err, "brelvaro-ntfs: Kein NTFS-Dateisystem\n");
    CommandResult missing = runBinary({"ls", dir / "fehlt.img"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "brelvaro-ntfs: Lese-/Schreibfehler: " + (dir / "fehlt.img").string() + ": Datei oder Ordner nicht vorhanden\n");
}

class BinaryVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sample = SampleVolume::shared();
        // A skip in SetUp keeps the test body from running, so the tests may use sample without a
        // null check.
        if (!sample)
            GTEST_SKIP() << "needs root and /dev/fuse for ntfs-3g";
        image = sample->image.string();
    }
    // The tests of this fixture run only reading commands on the shared volume, so they do not
    // depend on their order.
    const SampleVolume* sample = nullptr;
    std::string image;
};

TEST_F(BinaryVolumeTest, EverySubcommandRuns)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> words;
        // An export prints nothing when it succeeds, hence the empty string; its effect is checked
        // after the loop by comparing an exported file with the source.
        std::string out;
    } cases[] = {
        {{"ls", image, "/Ordner"}, "innen.txt\nLeer\nUnter\n"},
        {{"streams", image, "/hallo.txt"}, "farbe\n"},
        {{"cat", image, "/hallo.txt"}, "Hallo, Welt!\n"},
        {{"export", image, "/Ordner/Unter", dir / "unter"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        CommandResult result = runBinary(c.words);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(readFile(dir / "unter" / "tief.bin"), readFile(sample->source / "Ordner" / "Unter" / "tief.bin"));
    for (const char* command : {"info", "stat"}) {
        // std::string makes this a comparison of text and not of pointers. The two calls differ
        // because info takes the image alone while stat also needs a path.
        CommandResult result = runBinary(command == std::string("info") ? std::vector<std::string>{command, image, "--json"}
                                                                         : std::vector<std::string>{command, image, "/big.bin", "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(nlohmann::json::parse(result.out).is_object()) << command;
    }
}

TEST_F(BinaryVolumeTest, AMissingPathExitsOneWithTheGermanText)
{
    for (const char* command : {"ls", "stat", "cat", "streams"}) {
        CommandResult result = runBinary({command, image, "/Ordner/fehlt.txt"});
        EXPECT_EQ(result.status, 1) << command;
        // Nothing may reach standard output before the path has been looked up, or a script would
        // take a failed call for partial data.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "brelvaro-ntfs: Nicht gefunden: /Ordner/fehlt.txt\n") << command;
    }
}

TEST_F(BinaryVolumeTest, CatOfAMultiMebibyteFileGivesTheSourceBytes)
{
    TempDir dir;
    // The shell sends standard output to a file, and cmp then compares the files, so a difference
    // shows up as one short line and not as megabytes of binary text.
    CommandResult result = runBinary({"cat", image, "/big.bin"}, " > " + shellQuoted(dir / "big.bin"));
    EXPECT_EQ(result.status, 0) << result.err;
    CommandResult compared = runCommand("cmp " + shellQuoted(dir / "big.bin") + " " + shellQuoted(sample->source / "big.bin"));
    EXPECT_EQ(compared.status, 0) << compared.out;
}

TEST_F(BinaryVolumeTest, AnExportTakesCompressedFilesToo)
{
    TempDir dir;
    CommandResult result = runBinary({"export", image, "/", dir / "aus"});
    EXPECT_EQ(result.status, 0) << result.err;
    // One line of the text is 14 bytes with its newline, so 28 bytes cover the first two and show
    // that the exported file holds unpacked content.
    EXPECT_EQ(readFile(dir / "aus" / "Komprimiert" / "gepackt.txt").substr(0, 28), "gut zu packen\ngut zu packen\n");
    EXPECT_EQ(readFile(dir / "aus" / "Ordner" / "innen.txt"), "im Ordner\n");
}
} // namespace
