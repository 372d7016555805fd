// Round trips and bounds of the values that stand for one on-disk structure each.
#include <functional>

#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/BootSector.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/IndexBlockHeader.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/StandardInformation.h"
#include "extension/ntfs/VolumeInformation.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Whether decoding the bytes fails as corrupt.
bool refusedAsCorrupt(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const NTFSError& error) {
        // An NTFSError of another kind gives false just as a decode that succeeds does, while an
        // exception of any other type leaves the helper and fails the test that called it.
        return error.kind() == NTFSError::Kind::corrupt;
    }
    return false;
}

TEST(StructureValues, StandardInformationRoundTrips)
{
    // The four times 1, 2, 3, 4 differ, so two swapped fields would show. All bits set proves that
    // each time keeps its full 64 bits.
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
        // The fixed part is four 8-byte times and 4 bytes of attributes, 36 in all. Of the 72
        // bytes, the second 36 must therefore still hold the 0xAB filler.
        EXPECT_EQ(Bytes(longer.begin() + 36, longer.end()), Bytes(36, 0xAB));
    }
}

TEST(StructureValues, StandardInformationRefusesShortValues)
{
    // Length 24 ends the value after the third time, and minimumBytes - 1 is the longest length
    // that is still too short. The next check accepts one byte more, which pins the limit from
    // both sides.
    for (std::size_t length : {std::size_t(0), std::size_t(24), StandardInformation::minimumBytes - 1})
        EXPECT_TRUE(refusedAsCorrupt([&] { StandardInformation::decode(Bytes(length, 0)); })) << length;
    EXPECT_FALSE(refusedAsCorrupt([] { StandardInformation::decode(Bytes(StandardInformation::minimumBytes, 0)); }));
}

TEST(StructureValues, VolumeInformationRoundTrips)
{
    // Major and minor differ in each case, so swapping them would be noticed. Flags of 0xFFFF show
    // that bits without a name here survive the round trip too.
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
    // A default value stands for version 3.1 without flags: eight reserved zeros, major at 8,
    // minor at 9, and the 16-bit flags at 10.
    EXPECT_EQ(VolumeInformation{}.encode(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0}));
}

TEST(StructureValues, TheDriversMarkTakesOnlyReservedBytesThatAreZeroOrItsOwn)
{
    using Mark = VolumeInformation::DriverMark;
    // Eight letters, so the mark fills the reserved bytes exactly and leaves the version at byte 8
    // alone.
    const Bytes tag{'B', 'r', 'e', 'l', 'v', 'a', 'F', 'S'};
    // One row follows a single value through two calls: whenSet is expected after setting the
    // mark, whenCleared after clearing it on that same result. A row that starts with the tag thus
    // ends with zeros, although it began marked.
    struct Case {
        Bytes reserved;
        Mark found;
        Bytes whenSet;
        Bytes whenCleared;
    };
    // A single non-zero byte that does not belong to the tag is enough to make the reserved bytes
    // foreign, and then neither setting nor clearing may alter them.
    const Bytes zero(8, 0), foreign{1, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {zero, Mark::absent, tag, zero},
        {tag, Mark::present, tag, zero},
        {foreign, Mark::foreign, foreign, foreign},
    };
    for (const Case& c : cases) {
        Bytes value = c.reserved;
        const Bytes rest = VolumeInformation{3, 1, VolumeInformation::dirty}.encode();
        // Only bytes 8 to 11 come from the encoded value. Its own reserved zeros are left out
        // because c.reserved already supplies the first eight bytes.
        value.insert(value.end(), rest.begin() + 8, rest.end());
        EXPECT_EQ(VolumeInformation::driverMark(value), c.found);
        VolumeInformation::setDriverMark(value, true);
        EXPECT_EQ(Bytes(value.begin(), value.begin() + 8), c.whenSet);
        VolumeInformation::setDriverMark(value, false);
        EXPECT_EQ(Bytes(value.begin(), value.begin() + 8), c.whenCleared);
        // The version and Windows' flags are never touched.
        EXPECT_EQ(VolumeInformation::decode(value), (VolumeInformation{3, 1, VolumeInformation::dirty}));
    }
}

TEST(StructureValues, VolumeInformationRefusesShortValues)
{
    // Cutting at flagsAt drops both flag bytes, and cutting at bytes - 1 leaves half of them. The
    // version is whole in both, yet the value must be refused.
    for (std::size_t length : {std::size_t(0), VolumeInformation::flagsAt, VolumeInformation::bytes - 1})
        EXPECT_TRUE(refusedAsCorrupt([&] { VolumeInformation::decode(Bytes(length, 0)); })) << length;
}

TEST(StructureValues, BootSectorRoundTrips)
{
    // The cluster code is sectors per cluster while that fits: 65536 / 512 = 128. For 2097152 /
    // 512 = 4096 sectors it becomes a negative power of two: 0xF4 is -12 as a signed byte, and
    // 2^12 = 4096.
    struct Case {
        std::uint16_t sectorBytes;
        std::int64_t clusterBytes;
        std::int64_t recordBytes;
        std::int64_t blockBytes;
        std::uint8_t clusterCode; // as stored at 13
    };
    // The record is smaller than a cluster in the first rows, equal to it with 4096-byte sectors,
    // and twice its size in the last. Its size must come back in each of these relations.
    const Case cases[] = {
        {512, 4096, 1024, 4096, 8},
        {512, 65536, 1024, 4096, 128},
        {512, 2097152, 1024, 4096, 0xF4},
        {4096, 4096, 4096, 4096, 1},
        {512, 512, 1024, 4096, 1},
    };
    for (const Case& c : cases) {
        BootSector boot;
        boot.bytesPerSector = c.sectorBytes;
        boot.clusterBytes = c.clusterBytes;
        boot.mftRecordBytes = c.recordBytes;
        boot.indexBlockBytes = c.blockBytes;
        boot.hiddenSectors = 2048;
        // This needs 33 bits, so a sector count cut to 32 bits would not compare equal after
        // decoding.
        boot.totalSectors = 0x123456789;
        boot.mftLCN = 4;
        boot.mirrorLCN = 0x4000;
        boot.serialNumber = 0x1122334455667788;
        const Bytes sector = boot.encode();
        // encode() returns a whole sector, so the length follows bytesPerSector: 4096 bytes for
        // the fourth case, 512 for the others. The checks below index into it, hence the ASSERT.
        ASSERT_EQ(sector.size(), c.sectorBytes);
        EXPECT_EQ(sector[BootSector::sectorsPerClusterAt], c.clusterCode) << c.clusterBytes;
        EXPECT_TRUE(BootSector::isNTFS(sector));
        EXPECT_EQ(BootSector::decode(sector), boot) << c.clusterBytes;
    }
}

TEST(StructureValues, BootSectorRefusesTruncatedSectors)
{
    const Bytes sector = BootSector().encode();
    EXPECT_TRUE(refusedAsCorrupt([&] { BootSector::decode(std::span(sector).first(BootSector::bytes - 1)); }));
    // The OEM ID is eight bytes long. With only seven of them present, isNTFS must answer false
    // instead of reading on or throwing.
    EXPECT_FALSE(BootSector::isNTFS(std::span(sector).first(BootSector::oemIDAt + 7)));
}

TEST(StructureValues, FileNameValueRoundTrips)
{
    FileNameValue base;
    base.parent = FileReference(5, 5);
    base.times = {1, 2, 3, 4};
    base.allocatedSize = 8192;
    base.dataSize = 5000;
    base.attributes = FileNameValue::directoryAttribute;
    base.reparse = 7;
    base.nameSpace = FileNameValue::win32;
    // The names cover no unit at all, one unit outside ASCII, and 255 units, the most that the
    // one-byte length field can state.
    for (const std::u16string& name : {std::u16string(), std::u16string(u"\u00e4"), std::u16string(255, u'x')}) {
        FileNameValue value = base;
        value.name = name;
        Bytes bytes = value.encode();
        // The name length counts UTF-16 units of two bytes each, so the three names add 0, 2 and
        // 510 bytes to the fixed part.
        ASSERT_EQ(bytes.size(), FileNameValue::fixedBytes + 2 * name.size());
        EXPECT_TRUE(FileNameValue::isWhole(bytes));
        EXPECT_EQ(FileNameValue::decode(bytes), value);
        // Rewriting the fixed part leaves the name where it was.
        FileNameValue changed = value;
        changed.times.modified = 99;
        changed.dataSize = 1;
        changed.encodeFixedPartInto(bytes);
        // Comparing the whole value proves both halves at once: the new time and size were
        // written, and the name is still read from behind them.
        EXPECT_EQ(FileNameValue::decode(bytes), changed);
    }
}

TEST(StructureValues, FileNameValueRefusesTruncatedValues)
{
    FileNameValue value;
    value.name = u"name";
    const Bytes whole = value.encode();
    // Cut in the fixed part, and cut in the name its length announces.
    for (std::size_t length : {std::size_t(0), FileNameValue::nameSpaceAt, FileNameValue::fixedBytes, whole.size() - 1}) {
        const std::span<const std::uint8_t> cut = std::span(whole).first(length);
        // isWhole and decode must agree on each cut. At fixedBytes the announced four units lack
        // all of their 8 bytes, and at whole.size() - 1 they lack just one.
        EXPECT_FALSE(FileNameValue::isWhole(cut)) << length;
        EXPECT_TRUE(refusedAsCorrupt([&] { FileNameValue::decode(cut); })) << length;
    }
}

TEST(StructureValues, AttributeListRoundTripsInNTFSOrder)
{
    AttributeList list;
    // The entries go in out of order on purpose. The list sorts them by type, then name, then
    // start VCN, so this one, inserted first, ends up third.
    list.insert({AttrType::data, "", 7, FileReference(31, 2), 3});
    list.insert({AttrType::standardInformation, "", 0, FileReference(30, 2), 0});
    list.insert({AttrType::data, "strom", 0, FileReference(30, 2), 4});
    list.insert({AttrType::data, "", 0, FileReference(30, 2), 2});
    Bytes bytes = list.encode();
    // An entry has 26 fixed bytes, then its name, rounded up to a multiple of 8. An unnamed one
    // takes 32 bytes, and "strom" takes 26 + 10 = 36, rounded to 40.
    ASSERT_EQ(bytes.size(), 32u + 32u + 32u + 40u);
    EXPECT_EQ(bytes.size(), list.encodedLength());
    const AttributeList again = AttributeList::parse(bytes);
    EXPECT_EQ(again.entries(), list.entries());
    ASSERT_EQ(again.entries().size(), 4u);
    EXPECT_EQ(again.entries()[0].type, AttrType::standardInformation);
    EXPECT_EQ(again.entries()[1].startVCN, 0u);
    EXPECT_EQ(again.entries()[2].startVCN, 7u);
    EXPECT_EQ(again.entries()[3].name, "strom");
    // Three entries point at record 30, the base record passed in, which is left out of the
    // answer. Only record 31 remains.
    EXPECT_EQ(again.extensionRecords(30), std::vector<std::uint64_t>{31});
    // An unused tail ends the list; a name or an entry past the value is damaged.
    Bytes tail = bytes;
    tail.resize(tail.size() + 30, 0);
    EXPECT_EQ(AttributeList::parse(tail).entries(), list.entries());
    // Eight bytes less leave the last entry 32 bytes, while its length field still says 40.
    EXPECT_TRUE(refusedAsCorrupt([&] { AttributeList::parse(std::span(bytes).first(bytes.size() - 8)); }));
    Bytes longName = bytes;
    // The three unnamed entries take 96 bytes, so this changes the entry named "strom". Twenty
    // units would need 26 + 40 = 66 bytes in an entry of 40.
    longName[96 + AttrListField::nameLength] = 20;
    EXPECT_TRUE(refusedAsCorrupt([&] { AttributeList::parse(longName); }));
    list.removeRecord(31);
    EXPECT_TRUE(list.extensionRecords(30).empty());
}

TEST(StructureValues, IndexRootRoundTrips)
{
    // In the second case the used length 200 and the allocated length 4000 differ, so exchanging
    // them would show, and the node flag has to come back as well.
    const IndexRoot cases[] = {
        {0x30, IndexRoot::fileNameCollation, 4096, 1, {16, 32, 32, 0}},
        {0, 0x12, 4096, 8, {16, 200, 4000, IndexNodeHeader::hasChildren}},
    };
    for (const IndexRoot& c : cases) {
        const Bytes value = c.encode();
        // encode() writes the header without entries. The second case announces 200 used bytes and
        // still decodes, so decode() checks only that the header fits and leaves the bounds of the
        // entries to its callers.
        ASSERT_EQ(value.size(), IndexRoot::headerBytes);
        EXPECT_EQ(IndexRoot::decode(value), c);
    }
    // The empty root: the header, then the end entry alone.
    const Bytes empty = IndexRoot::empty(0x30, IndexRoot::fileNameCollation, 4096, 4096);
    const IndexRoot root = IndexRoot::decode(empty);
    EXPECT_EQ(root, (IndexRoot{0x30, 1, 4096, 1, {16, 32, 32, 0}}));
    // The node header starts at 16 and counts from itself: entries run from 16 + 16 = 32 to 16 +
    // 32 = 48, which is the whole value.
    EXPECT_EQ(empty.size(), root.entriesTo());
    // The end entry has no file reference and no key. Its length is 16, and flag 2 marks it as the
    // last.
    EXPECT_EQ(Bytes(empty.begin() + std::ptrdiff_t(root.entriesFrom()), empty.end()),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(StructureValues, IndexBlockHeaderRoundTrips)
{
    // A 4096-byte block has eight 512-byte strides, so its update sequence array needs 8 + 1 = 9
    // words. The node header sits at 24, which leaves 4096 - 24 = 4072 bytes allocated and puts
    // the first entry at 24 + 0x28 = 0x40.
    const IndexBlockHeader cases[] = {
        {0x28, 9, 0, {0x28, 0x40, 4072, 0}},
        {0x28, 9, 0x123456789, {0x28, 4000, 4072, IndexNodeHeader::hasChildren}},
    };
    for (const IndexBlockHeader& c : cases) {
        Bytes block(4096, 0xEE);
        c.encodeInto(block);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{'I', 'N', 'D', 'X'}));
        EXPECT_EQ(IndexBlockHeader::decode(block), c);
        // The log sequence number is left as it was.
        EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 16), Bytes(8, 0xEE));
    }
}

TEST(StructureValues, IndexHeadersRefuseTruncatedBytes)
{
    const Bytes root = IndexRoot::empty(0x30, 1, 4096, 4096);
    const Bytes block(IndexBlockHeader::headerBytes, 0);
    EXPECT_TRUE(refusedAsCorrupt([&] { IndexRoot::decode(std::span(root).first(IndexRoot::headerBytes - 1)); }));
    EXPECT_TRUE(refusedAsCorrupt([&] { IndexBlockHeader::decode(std::span(block).first(block.size() - 1)); }));
    // The empty root has 48 bytes and a node header 16, so a start at 48 - 16 + 1 = 33 runs
    // exactly one byte past the end.
    EXPECT_TRUE(refusedAsCorrupt([&] { IndexNodeHeader::decode(root, root.size() - IndexNodeHeader::bytes + 1); }));
}
} // namespace
