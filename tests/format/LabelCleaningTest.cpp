/*
 * Runs tables of raw labels through the cleaning functions for NTFS, exFAT and FAT32 and compares
 * the results. The rows pin the order of the steps as much as the rules: composing, dropping
 * refused characters and cutting to the length limit give different results when swapped. NTFS and
 * exFAT labels keep their case and are cut by UTF-16 units, while FAT32 labels end up as
 * upper-case ASCII with a fallback name.
 */
#include <gtest/gtest.h>

#include "extension/device/Unicode.h"
#include "extension/format/FATFormatter.h"
#include "extension/format/NTFSFormatter.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
// The name is printed when a row fails, since labels may hold unprintable characters.
struct Case {
    const char* name;
    std::string label;
    std::string cleaned;
};

std::string repeated(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Written as byte escapes so that an editor cannot turn one form into the other, which would make
// the composition rows meaningless.
const std::string eAcuteComposed = "\xC3\xA9";   // U+00E9
const std::string eAcuteDecomposed = "e\xCC\x81"; // e + U+0301
const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
const std::string replacement = "\xEF\xBF\xBD";   // U+FFFD

TEST(CleanLabel, Table)
{
    // The limit is 32 UTF-16 units. 30 letters and the emoji make exactly 32 and stay; with 31
    // letters only the first half of its pair fits, and that half becomes U+FFFD. 33 decomposed
    // letters are 66 units but 33 once composed, so 32 remain.
    const Case cases[] = {
        {"colon and slash dropped", "Daten:2024/x", "Daten2024x"},
        {"every refused character", "a\"b*c/d:e<f>g?h\\i|j", "abcdefghij"},
        {"control characters only", "\x01\t\n\x1f", ""},
        {"DEL is not a control unit here", "a\x7f", "a\x7f"},
        {"empty", "", ""},
        {"composed first", "Caf" + eAcuteDecomposed, "Caf" + eAcuteComposed},
        {"forty characters keep 32", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"units counted after composition", repeated(eAcuteDecomposed, 33), repeated(eAcuteComposed, 32)},
        {"pair that fits", repeated("a", 30) + grinning, repeated("a", 30) + grinning},
        {"pair cut in half", repeated("a", 31) + grinning, repeated("a", 31) + replacement},
        {"umlauts kept", "Größe", "Größe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NTFSFormatter::cleanLabel(c.label), c.cleaned) << c.name;
}

TEST(CleanExFATLabel, Table)
{
    // The same rules with a limit of 11 units. Refused characters go before the cut: of
    // "a|b|...|l" the twelve letters remain, and only the last is cut.
    const Case cases[] = {
        {"colon and slash dropped", "Daten:2024/x", "Daten2024x"},
        {"twenty characters keep 11", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJK"},
        {"refused characters do not count", "a|b|c|d|e|f|g|h|i|j|k|l", "abcdefghijk"},
        {"control characters only", "\x02\x03", ""},
        {"composed first", repeated(eAcuteDecomposed, 12), repeated(eAcuteComposed, 11)},
        {"pair that fits", repeated("a", 9) + grinning, repeated("a", 9) + grinning},
        {"pair cut in half", repeated("a", 10) + grinning, repeated("a", 10) + replacement},
        {"case kept", "Urlaub 2024", "Urlaub 2024"},
    };
    for (const Case& c : cases) {
        std::string cleaned = FATFormatter::cleanExFATLabel(c.label);
        EXPECT_EQ(cleaned, c.cleaned) << c.name;
        // Counted in UTF-16, not bytes: eleven é are 22 bytes of UTF-8 but 11 units.
        EXPECT_LE(utf16FromUTF8(cleaned).size(), 11u) << c.name;
    }
}

TEST(CleanFATLabel, Table)
{
    // Upper-casing comes before the ASCII filter, so ß becomes SS and stays, while Ü has no ASCII
    // form and goes. Trimming follows the cut: "1234567890 x" is cut to 11 characters ending in a
    // space, which is then removed. If nothing is left, the result is NO NAME.
    const Case cases[] = {
        {"exclamation mark dropped", "mein stick!", "MEIN STICK"},
        {"spaces only", "   ", "NO NAME"},
        {"empty", "", "NO NAME"},
        {"nothing kept", "!!!???", "NO NAME"},
        {"full upper-casing of ß", "straße", "STRASSE"},
        {"full upper-casing of a ligature", "\xEF\xAC\x81le", "FILE"},
        {"letters without an ASCII upper case dropped", "über", "BER"},
        {"underscore, hyphen, digits and space kept", "a_b-c 1", "A_B-C 1"},
        {"cut to eleven", "abcdefghijklmnop", "ABCDEFGHIJK"},
        {"cut after dropping", "ab!!!!!!!!!!!cdefghijklm", "ABCDEFGHIJK"},
        {"trimmed after the cut", "1234567890 x", "1234567890"},
        {"trimmed at both ends", "  x  ", "X"},
        {"colon dropped", "Daten:2024", "DATEN2024"},
        {"tab dropped", "a\tb", "AB"},
    };
    for (const Case& c : cases) {
        std::string cleaned = FATFormatter::cleanFATLabel(c.label);
        EXPECT_EQ(cleaned, c.cleaned) << c.name;
        // The result is plain ASCII, so bytes equal characters and the label fits the 11-byte
        // field on disk.
        EXPECT_LE(cleaned.size(), 11u) << c.name;
    }
}
} // namespace
