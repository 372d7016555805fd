/*
 * Checks how run lists are turned into mapping pairs and back. A pair starts with a byte whose low
 * half is the width of the length and whose high half is the width of the LCN delta; both follow
 * with the low byte first, and a 0 byte ends the list. The decoder is also given the VCN of the
 * first run, since the bytes do not hold it.
 */
#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/RunList.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
struct DecodeCase {
    Bytes bytes;
    RunList runs;
};

TEST(RunList, DecodesMappingPairs)
{
    // In the first case 0x21 means one length byte and two delta bytes: 0x18 clusters at 0x5634.
    // The second case adds 0x100 to 0x60 and gets 0x160.
    const DecodeCase cases[] = {
        {{0x21, 0x18, 0x34, 0x56, 0x00}, {{0, 0x5634, 0x18}}},
        {{0x11, 0x30, 0x60, 0x21, 0x10, 0x00, 0x01, 0x00}, {{0, 0x60, 0x30}, {0x30, 0x160, 0x10}}},
        {{0x01, 0x08, 0x00}, {{0, std::nullopt, 8}}},
        // A negative delta: 0xFF after LCN 0x100 gives 0xFF.
        {{0x21, 0x01, 0x00, 0x01, 0x11, 0x01, 0xFF, 0x00}, {{0, 0x100, 1}, {1, 0xFF, 1}}},
        // No terminator: the list ends with the buffer.
        {{0x11, 0x02, 0x05}, {{0, 5, 2}}},
        // Holes leave the previous LCN as the base of the next delta.
        {{0x11, 0x01, 0x10, 0x01, 0x04, 0x11, 0x01, 0x10}, {{0, 0x10, 1}, {1, std::nullopt, 4}, {5, 0x20, 1}}},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(decodeRuns(c.bytes, 0), c.runs);
    EXPECT_EQ(decodeRuns(Bytes{0x11, 0x02, 0x05}, 100), (RunList{{100, 5, 2}}));
}

TEST(RunList, RefusesMalformedLists)
{
    struct Case {
        Bytes bytes;
        const char* text;
    };
    const Case cases[] = {
        {{0x09, 0x01}, "Run-Liste"},
        {{0x90, 0x01}, "Run-Liste"},
        {{0x10, 0x01}, "Run-Liste"},
        {{0x11, 0x01, 0xFF}, "Run-Liste zeigt vor den Laufwerksanfang"},
        {{0x21, 0x01, 0x00}, "Zugriff bei 1+3 außerhalb von 3 Bytes"},
        // Lengths whose sum wraps the 64-bit VCN.
        {{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x00}, "Run-Liste"},
    };
    for (const Case& c : cases) {
        try {
            // Starting at VCN 1 makes the length 2^64-1 in the last case wrap to 0.
            decodeRuns(c.bytes, 1);
            ADD_FAILURE() << c.text;
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::corrupt);
            EXPECT_EQ(error.text(), c.text);
        }
    }
}

TEST(RunList, EncodesWithTheFewestBytes)
{
    // Both numbers are signed: 200 needs a second byte, as 0xC8 alone would be negative, while 127
    // fits in one.
    EXPECT_EQ(encodeRuns({{0, 0x1234, 200}}), (Bytes{0x22, 0xC8, 0x00, 0x34, 0x12, 0x00}));
    EXPECT_EQ(encodeRuns({{0, 0, 127}}), (Bytes{0x11, 0x7F, 0x00, 0x00}));
    EXPECT_EQ(encodeRuns({}), (Bytes{0x00}));
    EXPECT_EQ(encodeRuns({{0, std::nullopt, 8}}), (Bytes{0x01, 0x08, 0x00}));
    // A second run at a lower LCN gets a negative delta.
    Bytes twoRuns = encodeRuns({{0, 0x1000, 1}, {1, 0x800, 1}});
    EXPECT_EQ(twoRuns, (Bytes{0x21, 0x01, 0x00, 0x10, 0x21, 0x01, 0x00, 0xF8, 0x00}));
}

TEST(RunList, RoundTrips)
{
    // The LCN goes up, down and across a hole, so deltas of both signs and several widths occur.
    RunList runs = {{0, 5, 1}, {1, std::nullopt, 300}, {301, 70000, 65536}, {65837, 3, 128}, {65965, 1ULL << 40, 2}};
    EXPECT_EQ(decodeRuns(encodeRuns(runs), 0), runs);
}
} // namespace
