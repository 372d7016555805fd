// The progress line of long copies: on a terminal (a pseudo-terminal made by
// util-linux script), never in a pipe.
#include <gtest/gtest.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The command line on a pseudo-terminal; what it wrote there, both streams.
tooltest::CommandResult onTerminal(const std::string& commandLine)
{
    // The option -e makes script return the exit status of the command, which the callers check;
    // -q drops script's own messages, and the typescript goes to /dev/null.
    return tooltest::runCommand("script -qec " + shellQuoted(commandLine) + " /dev/null");
}

// Quotes each word by itself. A redirection has to be appended to the finished line, since as a
// word it would be quoted and passed to the tool as an argument.
std::string toolLine(const std::vector<std::string>& words)
{
    std::string line = shellQuoted(BRELVARO_NTFS_TOOL);
    for (const std::string& word : words)
        line += " " + shellQuoted(word);
    return line;
}

TEST(ProgressTest, LongCopiesShowProgressOnATerminalOnly)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    if (tooltest::runCommand("command -v script").status != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    ScopedTempDir dir;
    const std::filesystem::path image = dir / "fortschritt.img";
    writetest::makeFreshVolume(image, 4096, 32 * 1048576);
    const std::filesystem::path host = dir / "quelle";
    std::filesystem::create_directories(host);
    tooltest::writeFile(host / "drei.bin", std::string(3 * 1048576, 'x'));
    tooltest::writeFile(host / "klein.txt", "klein\n");

    // The order matters: cat reads the file that put wrote, and export reads the folder that
    // import made. For import the 6 bytes of the small file vanish in rounding, so its total also
    // reads 3,0 MiB.
    const struct {
        std::vector<std::string> words;
        std::string redirect;
        std::string shown;
    } cases[] = {
        {{"put", image, "/drei.bin", "--from", host / "drei.bin"}, "", " von 3,0 MiB, "},
        {{"import", image, host, "/Ordner"}, "", " von 3,0 MiB, "},
        {{"cat", image, "/drei.bin"}, " > " + shellQuoted((dir / "aus.bin").string()), " von 3,0 MiB, "},
        {{"export", image, "/Ordner", dir / "ziel"}, "", " MiB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        // The redirection runs inside the pseudo-terminal, so for cat the file data goes to
        // aus.bin while standard error stays on the terminal.
        tooltest::CommandResult shown = onTerminal(toolLine(c.words) + c.redirect);
        EXPECT_EQ(shown.status, 0) << shown.out;
        // A carriage return followed by the sequence that erases to the end of the line lets each
        // update replace the previous one.
        EXPECT_NE(shown.out.find("\r\033[K"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(c.shown), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("/s"), std::string::npos) << shown.out;
        // The line is taken away at the end.
        EXPECT_EQ(shown.out.substr(shown.out.size() - 4), "\r\033[K") << shown.out;
        // The same command runs a second time, now onto a destination that already exists, and
        // must still succeed.
        tooltest::CommandResult piped = tooltest::runBinary(c.words, c.redirect);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
    }
    EXPECT_EQ(tooltest::readFile(dir / "aus.bin"), std::string(3 * 1048576, 'x'));
    EXPECT_EQ(tooltest::readFile(dir / "ziel" / "klein.txt"), "klein\n");
    // cat to the terminal itself shows the bytes, not a line about them.
    tooltest::CommandResult toScreen = onTerminal(toolLine({"cat", image, "/Ordner/klein.txt"}));
    EXPECT_EQ(toScreen.out.find("\033[K"), std::string::npos) << toScreen.out;
}
} // namespace
