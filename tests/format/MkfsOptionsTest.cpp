/*
 * Checks how parseMkfsOptions turns an argument list into an MkfsOptions value, without opening a
 * device. One test reads fields back from accepted command lines. The other runs a table of
 * rejected ones and compares the whole text of the MkfsUsageError thrown for each.
 */
#include <gtest/gtest.h>

#include "tools/brelvaro-mkfs/MkfsOptions.h"

using namespace brelvaro::mkfscli;

namespace {
TEST(MkfsOptions, ReadsEveryOption)
{
    MkfsOptions options = parseMkfsOptions({"-t", "exfat", "-L", "Mein Stick", "--hidden-sectors", "2048",
                                            "--sector-size=4096", "--size", "64G", "-F", "disk.img"});
    EXPECT_EQ(options.fileSystem, "exfat");
    EXPECT_EQ(options.label, "Mein Stick");
    EXPECT_EQ(options.hiddenSectors, 2048u);
    EXPECT_EQ(options.sectorSize, 4096);
    EXPECT_EQ(options.sizeBytes, 64ull << 30);
    EXPECT_TRUE(options.force);
    EXPECT_EQ(options.devicePath, "disk.img");

    // Short options also take their value attached. After -- an argument that begins with a dash
    // counts as the device path.
    MkfsOptions joined = parseMkfsOptions({"-tfat32", "-LDATEN", "--size=1048576", "--", "-odd-name.img"});
    EXPECT_EQ(joined.fileSystem, "fat32");
    EXPECT_EQ(joined.label, "DATEN");
    EXPECT_EQ(joined.sizeBytes, 1048576u);
    EXPECT_FALSE(joined.force);
    EXPECT_FALSE(joined.hiddenSectors);
    EXPECT_EQ(joined.devicePath, "-odd-name.img");

    // Size units are powers of 1024: 3KiB is 3 × 1024 = 3072.
    EXPECT_EQ(parseMkfsOptions({"-t", "fat32", "--size", "3KiB", "x"}).sizeBytes, 3072u);
    EXPECT_EQ(parseMkfsOptions({"-t", "fat32", "--size", "2T", "x"}).sizeBytes, 2ull << 40);
    EXPECT_TRUE(parseMkfsOptions({"--help"}).help);
}

TEST(MkfsOptions, UsageErrors)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
    };
    // With no arguments the missing file system is reported before the missing device. Unit
    // suffixes belong to --size alone, so 1K is no number for --hidden-sectors, and 4294967296 is
    // 2^32, one more than 32 bits hold.
    const Case cases[] = {
        {{}, "Dateisystem fehlt (-t fat32, -t exfat oder -t ntfs)"},
        {{"disk.img"}, "Dateisystem fehlt (-t fat32, -t exfat oder -t ntfs)"},
        {{"-t", "fat32"}, "Gerät oder Abbilddatei fehlt"},
        {{"-t"}, "Wert fehlt nach -t"},
        {{"-t", "fat32", "a.img", "b.img"}, "Nur ein Gerät auf einmal: „b.img“ ist zu viel"},
        {{"-t", "fat32", "-x", "a.img"}, "Unbekannte Option: „-x“"},
        {{"-t", "fat32", "--size", "12Q", "a.img"}, "Ungültige Zahl für --size: „12Q“"},
        {{"-t", "fat32", "--size", "-5", "a.img"}, "Ungültige Zahl für --size: „-5“"},
        {{"-t", "fat32", "--size", "99999999999T", "a.img"}, "Zahl zu groß für --size: „99999999999T“"},
        {{"-t", "fat32", "--hidden-sectors", "1K", "a.img"}, "Ungültige Zahl für --hidden-sectors: „1K“"},
        {{"-t", "fat32", "--hidden-sectors", "4294967296", "a.img"}, "Zahl zu groß für --hidden-sectors: „4294967296“"},
        {{"-t", "fat32", "--sector-size", "0", "a.img"}, "Ungültige Sektorgröße: „0“"},
    };
    for (const Case& c : cases) {
        try {
            parseMkfsOptions(c.arguments);
            // Reached only if the parser accepted the arguments; the expected text then tells
            // which case it was.
            ADD_FAILURE() << c.text;
        } catch (const MkfsUsageError& error) {
            EXPECT_EQ(error.what(), c.text);
        }
    }
}
} // namespace
