/*
 * Checks that counting stops at the limit or at the end of the bytes, whichever comes first.
 */
#include <gtest/gtest.h>

#include "extension/device/Bytes.h"
#include "extension/ntfs/BitCount.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
TEST(BitCount, CountsOnlyBitsBelowTheLimit)
{
    Bytes bits(21, 0xFF);
    struct Case {
        std::uint64_t limit, expected;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{7, 7}, Case{8, 8}, Case{9, 9}, Case{63, 63}, Case{64, 64},
                   Case{65, 65}, Case{167, 167}, Case{168, 168}, Case{1000, 168}})
        EXPECT_EQ(countSetBits(bits, c.limit), c.expected) << c.limit;
    Bytes sparse(17, 0);
    // Sets bits 0, 71, 128 and 129. A limit excludes its own bit, so 129 counts three and 71 only
    // one.
    sparse[0] = 0x01, sparse[8] = 0x80, sparse[16] = 0x03;
    EXPECT_EQ(countSetBits(sparse, 129), 3u);
    EXPECT_EQ(countSetBits(sparse, 71), 1u);
}
} // namespace
