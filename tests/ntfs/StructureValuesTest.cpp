// Round trips and bounds of the values that stand for one on-disk structure each.
#include <functional>

#include <gtest/gtest.h>

#include "device/NTFSError.h"
#include "ntfs/StandardInformation.h"
#include "ntfs/VolumeInformation.h"

namespace {
// Whether decoding the bytes fails as corrupt.
bool refusedAsCorrupt(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const NTFSError& error) {
        return error.kind() == NTFSError::Kind::corrupt;
    }
    return false;
}

TEST(StructureValues, StandardInformationRoundTrips)
{
    const StandardInformation cases[] = {
        {FileTimes::allAt(0), 0},
        {{1, 2, 3, 4}, 0x20},
        {FileTimes::allAt(~std::uint64_t(0)), 0x20000006},
    };
    for (const StandardInformation& c : cases) {
        Bytes value = c.encode();
        ASSERT_EQ(value.size(), StandardInformation::newValueBytes);
        EXPECT_EQ(StandardInformation::decode(value), c);
        // The 72-byte form keeps its owner, security and quota fields.
        Bytes longer(72, 0xAB);
        c.encodeInto(longer);
        EXPECT_EQ(StandardInformation::decode(longer), c);
        EXPECT_EQ(Bytes(longer.begin() + 36, longer.end()), Bytes(36, 0xAB));
    }
}

TEST(StructureValues, StandardInformationRefusesShortValues)
{
    for (std::size_t length : {std::size_t(0), std::size_t(24), StandardInformation::minimumBytes - 1})
        EXPECT_TRUE(refusedAsCorrupt([&] { StandardInformation::decode(Bytes(length, 0)); })) << length;
    EXPECT_FALSE(refusedAsCorrupt([] { StandardInformation::decode(Bytes(StandardInformation::minimumBytes, 0)); }));
}

TEST(StructureValues, VolumeInformationRoundTrips)
{
    const VolumeInformation cases[] = {{3, 1, 0}, {3, 0, VolumeInformation::dirty}, {1, 2, 0xFFFF}};
    for (const VolumeInformation& c : cases) {
        EXPECT_EQ(VolumeInformation::decode(c.encode()), c);
        EXPECT_EQ(c.encode().size(), VolumeInformation::bytes);
        // The reserved first eight bytes stay as they were.
        Bytes stored(VolumeInformation::bytes, 0x5A);
        c.encodeInto(stored);
        EXPECT_EQ(VolumeInformation::decode(stored), c);
        EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 8), Bytes(8, 0x5A));
    }
    EXPECT_EQ(VolumeInformation{}.encode(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0}));
}

TEST(StructureValues, VolumeInformationRefusesShortValues)
{
    for (std::size_t length : {std::size_t(0), VolumeInformation::flagsAt, VolumeInformation::bytes - 1})
        EXPECT_TRUE(refusedAsCorrupt([&] { VolumeInformation::decode(Bytes(length, 0)); })) << length;
}
} // namespace
