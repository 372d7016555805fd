// label: the label as ntfs-3g's ntfslabel reads and writes it, in both directions.
#include <gtest/gtest.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using tooltest::runBinary;

// The text comes back exactly as ntfslabel printed it, trailing newline included, so callers
// compare with the label plus "\n". A failed call is recorded with EXPECT because the function
// returns a value, and ASSERT only works in functions that return void.
std::string peerLabel(const std::filesystem::path& image)
{
    tooltest::CommandResult peer = tooltest::runCommand("ntfslabel " + shellQuoted(image.string()));
    EXPECT_EQ(peer.status, 0) << peer.err;
    return peer.out;
}

TEST(LabelTest, PrintsAndChangesTheLabelAsThePeerSeesIt)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir dir;
    const std::filesystem::path image = dir / "etikett.img";
    writetest::makeFreshVolume(image, 4096, 16 * 1048576);
    ASSERT_EQ(tooltest::runCommand("ntfslabel " + shellQuoted(image.string()) + " Vorher").status, 0);
    tooltest::CommandResult printed = runBinary({"label", image});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, "Vorher\n");

    // This ends with the opening quotation mark. The loop appends the shortened label and the
    // closing mark, so the message must name what was really stored.
    const std::string cutWarning = "brelvaro-ntfs: Warnung: Die Bezeichnung ist länger als die 32 Zeichen, "
                                   "die das Dateisystem erlaubt; gespeichert wird \u201E";
    // The 40 letters come back as 32 and bring the warning. In "a:b*c" the colon and the asterisk
    // are dropped, leaving "abc", and that happens without a warning.
    const struct {
        std::string given;
        std::string stored;
        bool warned;
    } cases[] = {
        {"Daten", "Daten", false},
        {"Grüße 日本", "Grüße 日本", false},
        {std::string(40, 'x'), std::string(32, 'x'), true},
        {"a:b*c", "abc", false},
        {"", "", false},
    };
    // The cases share one image, so each replaces the label left by the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        tooltest::CommandResult changed = runBinary({"label", image, c.given});
        EXPECT_EQ(changed.status, 0) << changed.err;
        EXPECT_EQ(changed.out, "");
        EXPECT_EQ(changed.err, c.warned ? cutWarning + c.stored + "\u201C\n" : "");
        EXPECT_EQ(peerLabel(image), c.stored + "\n");
        EXPECT_EQ(runBinary({"label", image}).out, c.stored + "\n");
        writetest::expectPeersFindNothing(image);
    }
    ASSERT_EQ(tooltest::runCommand("ntfslabel " + shellQuoted(image.string()) + " " + shellQuoted("Vom Peer")).status, 0);
    EXPECT_EQ(runBinary({"label", image}).out, "Vom Peer\n");
}

TEST(LabelTest, PrintingChangesNothing)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir dir;
    const std::filesystem::path image = dir / "nurlesen.img";
    writetest::makeFreshVolume(image, 4096, 16 * 1048576);
    // Holding the whole image as a string lets the final comparison notice a change of any byte,
    // not only of the label.
    const std::string before = tooltest::readFile(image);
    EXPECT_EQ(runBinary({"label", image}).status, 0);
    // One word too many is a usage error with status 2, and it too must leave the image untouched.
    EXPECT_EQ(runBinary({"label", image, "x", "y"}).status, 2);
    // EXPECT_TRUE on the comparison keeps a failure from printing two 16 MiB strings.
    EXPECT_TRUE(tooltest::readFile(image) == before);
}
} // namespace
