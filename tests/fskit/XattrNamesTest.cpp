/*
 * Checks, from one table, that each accepted extended-attribute name maps to the expected stream
 * name and back to itself, and that names with a slash, a NUL or an already mapped character are
 * refused.
 */
#include <gtest/gtest.h>

#include "extension/fskit/XattrNames.h"

using namespace brelvaro::fskit;

namespace {
struct Case {
    std::string xattr;
    std::optional<std::string> stream; // none: refused
};

// The length 8 in the NUL case keeps the whole string, which would otherwise end at the NUL.
const Case cases[] = {
    {"com.apple.FinderInfo", "com.apple.FinderInfo"},
    {"com.apple.metadata:kMDItemWhereFroms", "com.apple.metadata\uF022kMDItemWhereFroms"},
    {"a\"b*c:d<e>f?g\\h|i", "a\uF020b\uF021c\uF022d\uF023e\uF024f\uF025g\uF026h\uF027i"},
    {"tab\there\x01\x1F", "tab\uF009here\uF001\uF01F"},
    {"ümlaut", "ümlaut"},
    {"has/slash", std::nullopt},
    {std::string("nul\0byte", 8), std::nullopt},
    {"already\uF022mapped", std::nullopt},
};

TEST(XattrNames, MapForbiddenCharactersReversibly)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xattr);
        std::optional<std::string> stream = streamNameForXattr(c.xattr);
        EXPECT_EQ(stream, c.stream);
        if (stream) {
            EXPECT_EQ(xattrNameForStream(*stream), c.xattr);
        }
    }
}

TEST(XattrNames, PrivateUseBeyondTheMappingStaysAsItIs)
{
    EXPECT_EQ(streamNameForXattr("x\uF028y"), "x\uF028y");
    EXPECT_EQ(xattrNameForStream("x\uF028y"), "x\uF028y");
    // By the table's pattern U+F000 would stand for NUL, which is refused.
    EXPECT_EQ(xattrNameForStream("x\uF000y"), "x\uF000y");
}
} // namespace
