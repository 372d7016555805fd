#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/format/UpcaseTable.h"
#include "tests/format/ExpandedUpcase.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
TEST(UpcaseTable, MapsExactlyTheRuleEntriesAwayFromIdentity)
{
    const std::vector<std::uint16_t>& table = builtInUpcaseTable();
    ASSERT_EQ(table.size(), 65536u);
    int changed = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        changed += table[i] != i;
    // A right count does not prove right targets, so the pairs in Entries are compared by value.
    EXPECT_EQ(changed, 973);
}

TEST(UpcaseTable, UpperCaseIsAFixedPoint)
{
    const std::vector<std::uint16_t>& table = builtInUpcaseTable();
    // For 0x61 the inner lookup gives 0x41, and entry 0x41 must give 0x41 again. ASSERT ends the
    // loop at the first bad entry.
    for (std::size_t i = 0; i < table.size(); ++i)
        ASSERT_EQ(table[table[i]], table[i]) << "entry " << i;
}

TEST(UpcaseTable, Entries)
{
    struct Case {
        std::uint16_t from;
        std::uint16_t to;
    };
    const Case cases[] = {
        {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'{', u'{'},   // first rule, both ends
        {0x00DF, 0x00DF},                                         // ß has no single upper case
        {0x00E0, 0x00C0}, {0x00F6, 0x00D6}, {0x00F7, 0x00F7},     // ÷ sits between the ranges
        {0x00FF, 0x0178}, {0x0101, 0x0100}, {0x012F, 0x012E},     // ÿ → Ÿ; stride 2 run
        {0x0250, 0x2C6F}, {0x0292, 0x01B7},
        {0x03C2, 0x03C2}, {0x03C3, 0x03A3}, {0x03CB, 0x03AB},
        {0x0430, 0x0410}, {0x0450, 0x0400}, {0x0586, 0x0556},
        {0x1D79, 0xA77D}, {0x1F51, 0x1F59}, {0x1F52, 0x1F52}, {0x1F57, 0x1F5F},
        {0x24D0, 0x24B6}, {0x2D25, 0x10C5},
        {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0xFF5B, 0xFF5B}, {0xFFFF, 0xFFFF},
    };
    const std::vector<std::uint16_t>& table = builtInUpcaseTable();
    for (const Case& c : cases)
        EXPECT_EQ(table[c.from], c.to) << std::hex << "U+" << c.from;
}

TEST(UpcaseTable, BytesAreLittleEndianEntries)
{
    Bytes bytes = upcaseTableBytes();
    ASSERT_EQ(bytes.size(), 131072u);
    ByteView view(bytes);
    const std::vector<std::uint16_t>& table = builtInUpcaseTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        ASSERT_EQ(view.u16(2 * i), table[i]);
    // Entry 0x61 starts at byte 194 and holds 0x0041, low byte first. These literals fix the byte
    // order without relying on ByteView.
    EXPECT_EQ(bytes[2 * 0x61], 0x41);
    EXPECT_EQ(bytes[2 * 0x61 + 1], 0x00);
}
} // namespace

namespace {
// exFAT keeps the table compressed, as Windows writes it: a reader that expands
// it gets every entry back, and no entry is a lone 0xFFFF that would read as a
// run marker.
TEST(UpcaseTable, CompressedFormExpandsToTheTable)
{
    Bytes bytes = compressedUpcaseTableBytes();
    EXPECT_EQ(bytes.size(), 3262u);
    EXPECT_EQ(expandUpcaseTable(ByteView(bytes)), builtInUpcaseTable());
    ByteView view(bytes);
    // Lower-case ASCII is written out; the identity run from U+0000 is not.
    EXPECT_EQ(view.u16(0), 0xFFFF);
    EXPECT_EQ(view.u16(2), 0x61);
    EXPECT_EQ(view.u16(4), 0x41);
    EXPECT_EQ(view.u16(bytes.size() - 4), 0xFFFF);
}
} // namespace
