// File references as they are stored: the record number in the low 48 bits,
// the sequence number above it, both ends of each field.
#include <gtest/gtest.h>

#include "extension/ntfs/FileReference.h"

using namespace brelvaro::ntfs;

TEST(FileReference, PacksAndUnpacksBothFieldsToTheirEnds)
{
    struct Case {
        FileReference reference;
        std::uint64_t packed;
    };
    const Case cases[] = {
        {{0, 0}, 0},
        {{5, 5}, 0x0005000000000005ull},
        {{64, 1}, 0x0001000000000040ull},
        {{0xFFFFFFFFFFFFull, 0}, 0x0000FFFFFFFFFFFFull},
        {{0, 0xFFFF}, 0xFFFF000000000000ull},
        {{0xFFFFFFFFFFFFull, 0xFFFF}, 0xFFFFFFFFFFFFFFFFull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reference.pack(), c.packed);
        EXPECT_EQ(FileReference::unpack(c.packed), c.reference);
    }
}

TEST(FileReference, ABareRecordNumberChecksNoSequence)
{
    const FileReference bare = 70;
    EXPECT_EQ(bare.record, 70u);
    EXPECT_FALSE(bare.checksSequence());
    EXPECT_TRUE(FileReference(70, 3).checksSequence());
}
