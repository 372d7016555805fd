// What the sixteen reserved records and the system files of a new NTFS volume
// hold, read back from a 16 MiB volume; the expected bytes are written out
// here by hand.
#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/format/NTFSSystemValues.h"
#include "extension/format/UpcaseTable.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"
#include "tests/format/FormattedNTFS.h"
using namespace brelvaro::format;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t clusterBytes = 4096;
// 16 MiB are 32768 sectors; less the one kept for the backup boot sector, 32767 sectors give 4095
// whole clusters, and the mirror starts at half of that, rounded down.
constexpr std::uint64_t mirrorLCN = 2047;

// Self-relative, 100 bytes: the header's offsets put the DACL at 20, the owner at 0x48 = 72 and
// the group at 0x54 = 84. The DACL's 52 bytes are its 8-byte header and entries of 20 and 24
// bytes, so a changed entry shifts both later offsets.
const Bytes systemDescriptor = {
    0x01, 0x00, 0x04, 0x80, 0x48, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // header
    0x14, 0x00, 0x00, 0x00,                                                                         // DACL at 20
    0x02, 0x00, 0x34, 0x00, 0x02, 0x00, 0x00, 0x00,                                                 // ACL, 52 bytes
    0x00, 0x00, 0x14, 0x00, 0x9F, 0x01, 0x12, 0x00,                                                 // allow
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00,                         // S-1-5-18
    0x00, 0x00, 0x18, 0x00, 0x9F, 0x01, 0x12, 0x00,                                                 // allow
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, // S-1-5-32-544
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00,                         // owner
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, // group
};
// Laid out in another order than the one above: owner at 20, group at 36 and the DACL last, at
// 0x34 = 52, for 80 bytes in all. The comparison is byte for byte, so the order of the parts
// counts as well as their content.
const Bytes rootDescriptor = {
    0x01, 0x00, 0x04, 0x80, 0x14, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00,
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, // owner
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, // group
    0x02, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00,                                                 // ACL, 28 bytes
    0x00, 0x03, 0x14, 0x00, 0xFF, 0x01, 0x1F, 0x00,                                                 // allow, inherit
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,                         // S-1-1-0
};

// One row per reserved record. The sizes hold only for a 16 MiB volume with 512-byte sectors and 4
// KiB clusters.
struct Expected {
    std::uint64_t record;
    std::u16string name;        // empty for 12-15
    // The record's own number, except that record 0 has 1, since a sequence of 0 means "not used".
    std::uint16_t sequence;
    // Bits of the record header: 1 in use, 2 directory, 8 an index other than a directory's.
    // $Secure thus has 9, the root and $Extend 3.
    std::uint16_t flags;
    std::uint64_t allocatedSize; // as the $FILE_NAME repeats them
    // Bytes in the unnamed stream: $AttrDef has 16 entries of 160 bytes = 2560, $Bitmap 4095 bits
    // rounded up to 512 bytes. $BadClus shows 0 because its clusters belong to the named stream
    // $Bad.
    std::uint64_t dataSize;
    // 6 is hidden plus system; 0x10000000 is added for a directory and 0x20000000 for $Secure with
    // its view indexes.
    std::uint32_t nameFlags;
    // (type, name, resident) after $STANDARD_INFORMATION, $FILE_NAME and $SECURITY_DESCRIPTOR
    std::vector<std::tuple<std::uint32_t, std::string, bool>> attributes;
};

const std::vector<Expected>& expectedRecords()
{
    // The attributes of a row stand in the order they have on disk, by type and then by name,
    // because the test compares them as a sequence.
    static const std::vector<Expected> records = {
        {0, u"$MFT", 1, 1, 65536, 65536, 6, {{0x80, "", false}, {0xB0, "", false}}},
        {1, u"$MFTMirr", 1, 1, 4096, 4096, 6, {{0x80, "", false}}},
        {2, u"$LogFile", 2, 1, 2097152, 2097152, 6, {{0x80, "", false}}},
        {3, u"$Volume", 3, 1, 0, 0, 6, {{0x60, "", true}, {0x70, "", true}, {0x80, "", true}}},
        {4, u"$AttrDef", 4, 1, 4096, 2560, 6, {{0x80, "", false}}},
        {5, u".", 5, 3, 0, 0, 0x10000006, {{0x90, "$I30", true}, {0xA0, "$I30", false}, {0xB0, "$I30", true}}},
        {6, u"$Bitmap", 6, 1, 4096, 512, 6, {{0x80, "", false}}},
        {7, u"$Boot", 7, 1, 8192, 8192, 6, {{0x80, "", false}}},
        {8, u"$BadClus", 8, 1, 0, 0, 6, {{0x80, "", true}, {0x80, "$Bad", false}}},
        {9, u"$Secure", 9, 9, 0, 0, 0x20000006, {{0x80, "$SDS", true}, {0x90, "$SDH", true}, {0x90, "$SII", true}}},
        {10, u"$UpCase", 10, 1, 131072, 131072, 6, {{0x80, "", false}}},
        {11, u"$Extend", 11, 3, 0, 0, 0x10000006, {{0x90, "$I30", true}}},
        {12, u"", 12, 1, 0, 0, 0, {{0x80, "", true}}},
        {13, u"", 13, 1, 0, 0, 0, {{0x80, "", true}}},
        {14, u"", 14, 1, 0, 0, 0, {{0x80, "", true}}},
        {15, u"", 15, 1, 0, 0, 0, {{0x80, "", true}}},
    };
    return records;
}

// Builds the whole $FILE_NAME value. It starts with the parent reference, sequence 5 in the top 16
// bits and record 5 below, as every named record here lies in the root, the root itself included.
Bytes fileNameValue(const Expected& e)
{
    Bytes value;
    appendU64(value, 0x0005000000000005);
    for (int i = 0; i < 4; ++i)
        appendU64(value, FormattedNTFS::formatTime);
    appendU64(value, e.allocatedSize);
    appendU64(value, e.dataSize);
    appendU32(value, e.nameFlags);
    appendU32(value, 0);
    // The length counts UTF-16 units, not bytes: 4 for $MFT, whose name then takes 8 bytes.
    value.push_back(std::uint8_t(e.name.size()));
    value.push_back(3); // Win32 and DOS
    appendUTF16Units(value, e.name);
    return value;
}

// Value of an $INDEX_ROOT without entries, 48 bytes: 16 for the root's own fields, 16 for the
// index header and 16 for the end entry. The header counts from its own start, so the entries
// begin at 16 and both the used and the allocated length are 32. The last field, 0, says that no
// blocks exist outside the root.
Bytes emptyRoot(std::uint32_t type, std::uint32_t collation)
{
    Bytes value;
    // One cluster per block (and three reserved bytes), then the index header.
    for (std::uint32_t field : {type, collation, 4096u, 1u, 16u, 32u, 32u, 0u})
        appendU32(value, field);
    appendU64(value, 0);  // the end entry: no reference,
    appendU16(value, 16); // 16 bytes,
    appendU16(value, 0);  // no key,
    appendU16(value, 2);  // flag "last"
    appendU16(value, 0);
    return value;
}

// GoogleTest constructs the fixture anew for each test, so no test depends on what another did to
// the volume. Changing the size here would invalidate mirrorLCN and the expected sizes above.
class NTFSSystemFiles16MiB : public ::testing::Test {
protected:
    NTFSSystemFiles16MiB() : f(16 * 1048576, 512) {}
    NTFSVolume& volume() { return *f.volume; }
    FormattedNTFS f;
};

TEST_F(NTFSSystemFiles16MiB, RecordHeadersAndAttributes)
{
    for (const Expected& e : expectedRecords()) {
        SCOPED_TRACE("record " + std::to_string(e.record));
        // The header fields are checked on the raw bytes, the attributes on the parsed record, so
        // both views must agree with the table.
        const Bytes raw = volume().records().readRecordBytes(e.record);
        ByteView header(raw);
        EXPECT_EQ(header.u16(RecordField::sequence), e.sequence);
        EXPECT_EQ(header.u16(RecordField::flags), e.flags);
        // One link per $FILE_NAME; records 12 to 15 have no name and therefore no link.
        EXPECT_EQ(header.u16(RecordField::linkCount), e.name.empty() ? 0 : 1);
        EXPECT_EQ(header.u32(RecordField::recordNumber), e.record);
        EXPECT_EQ(header.u64(RecordField::baseReference), 0u);

        const MFTRecord record = parseRecord(raw, e.record);
        std::vector<std::tuple<std::uint32_t, std::string, bool>> found;
        for (const Attribute& a : record.attributes) {
            EXPECT_EQ(a.flags, 0);
            found.emplace_back(a.type, a.name, a.isResident());
        }
        // Puts the attributes common to the records in front of the row's own: 0x10, then 0x30 if
        // there is a name, then 0x50. A missing, extra or misplaced attribute fails the
        // comparison.
        std::vector<std::tuple<std::uint32_t, std::string, bool>> wanted = {{0x10, "", true}};
        if (!e.name.empty())
            wanted.emplace_back(0x30, "", true);
        wanted.emplace_back(0x50, "", true);
        wanted.insert(wanted.end(), e.attributes.begin(), e.attributes.end());
        EXPECT_EQ(found, wanted);

        // The 48-byte form of $STANDARD_INFORMATION: four times (32 bytes), the flags (4) and 12
        // zero bytes. The directory bit is not repeated here, so records 5 and 11 have plain 6,
        // while $Secure keeps its view index bit.
        Bytes standard;
        for (int i = 0; i < 4; ++i)
            appendU64(standard, FormattedNTFS::formatTime);
        appendU32(standard, e.record == 9 ? 0x20000006 : 6);
        standard.resize(48, 0);
        EXPECT_EQ(*f.attribute(e.record, 0x10)->residentValue, standard);
        // Only the root has a descriptor of its own; the other fifteen records share the same
        // bytes.
        EXPECT_EQ(*f.attribute(e.record, 0x50)->residentValue, e.record == 5 ? rootDescriptor : systemDescriptor);
        if (!e.name.empty()) {
            EXPECT_EQ(*f.attribute(e.record, 0x30)->residentValue, fileNameValue(e));
            // Only the $FILE_NAME is marked indexed.
            for (const RawAttr& a : rawAttributes(raw).attributes)
                EXPECT_EQ(raw[std::size_t(a.offset) + AttrField::indexedFlag], a.type == 0x30 ? 1 : 0) << a.type;
        }
    }
}

TEST_F(NTFSSystemFiles16MiB, RootDirectoryListsRecordsZeroToEleven)
{
    DirIndex root(volume(), 5);
    for (const Expected& e : expectedRecords()) {
        if (e.name.empty())
            continue;
        SCOPED_TRACE("record " + std::to_string(e.record));
        std::optional<IndexEntry> entry = root.find(e.name);
        ASSERT_TRUE(entry);
        // The reference must include the sequence number, or it would count as stale: $LogFile is
        // record 2 with sequence 2.
        EXPECT_EQ(entry->ref, FileReference(e.record, e.sequence).pack());
        // The index key is a copy of the record's $FILE_NAME, sizes and times included, so the two
        // must not drift apart.
        EXPECT_EQ(entry->key, *f.attribute(e.record, 0x30)->residentValue);
    }
    // Twelve names need more room than the root record has: one block holds them.
    const std::vector<IndexEntry> rootEntries = root.rootEntries();
    // The root node keeps nothing but its end entry, and that one leads down to the block.
    ASSERT_EQ(rootEntries.size(), 1u);
    EXPECT_TRUE(rootEntries[0].isEnd);
    ASSERT_TRUE(rootEntries[0].sub);
    // Twelve names and the block's own end entry.
    EXPECT_EQ(root.loadNode(*rootEntries[0].sub).entries.size(), 13u);
    // Bit 0 marks the single block as in use; the bitmap is padded to eight bytes.
    EXPECT_EQ(*f.attribute(5, 0xB0, "$I30")->residentValue, (Bytes {1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(NTFSSystemFiles16MiB, VolumeSecureAndExtend)
{
    Bytes label;
    appendUTF16(label, "Daten");
    EXPECT_EQ(*f.attribute(3, 0x60)->residentValue, label);
    // Eight reserved bytes, version 3.1 and flags of 0, so the volume is not marked dirty.
    EXPECT_EQ(*f.attribute(3, 0x70)->residentValue, (Bytes {0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0}));
    EXPECT_EQ(*f.attribute(3, 0x80)->residentValue, Bytes {});
    EXPECT_EQ(*f.attribute(8, 0x80)->residentValue, Bytes {});
    EXPECT_EQ(*f.attribute(9, 0x80, "$SDS")->residentValue, Bytes {});
    // The view indexes name no attribute type (0) and differ in collation: 0x12 sorts by security
    // hash, 0x10 by a 32-bit number. The directory index below holds $FILE_NAME keys (0x30) in
    // file name order (1).
    EXPECT_EQ(*f.attribute(9, 0x90, "$SDH")->residentValue, emptyRoot(0, 0x12));
    EXPECT_EQ(*f.attribute(9, 0x90, "$SII")->residentValue, emptyRoot(0, 0x10));
    EXPECT_EQ(*f.attribute(11, 0x90, "$I30")->residentValue, emptyRoot(0x30, 1));
    // Above 4 KiB clusters a block is counted in 512-byte units.
    EXPECT_EQ(IndexRoot::empty(0x30, 1, 4096, 8192)[12], 8);
    // Byte 12 holds the units per block: 4096 / 4096 = 1 cluster here, against 4096 / 512 = 8
    // above.
    EXPECT_EQ(IndexRoot::empty(0x30, 1, 4096, 4096)[12], 1);
}

TEST_F(NTFSSystemFiles16MiB, AttributeDefinitionTable)
{
    struct Definition {
        std::u16string name;
        std::uint32_t type;
        std::uint32_t flags;
        std::uint64_t minimum;
        std::uint64_t maximum;
    };
    // All bits set stands for "no upper limit".
    const std::uint64_t none = ~std::uint64_t(0);
    const Definition definitions[] = {
        {u"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72}, {u"$ATTRIBUTE_LIST", 0x20, 0x80, 0, none},
        {u"$FILE_NAME", 0x30, 0x42, 68, 578},           {u"$OBJECT_ID", 0x40, 0x40, 0, 256},
        {u"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, none}, {u"$VOLUME_NAME", 0x60, 0x40, 2, 256},
        {u"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},  {u"$DATA", 0x80, 0, 0, none},
        {u"$INDEX_ROOT", 0x90, 0x40, 0, none},          {u"$INDEX_ALLOCATION", 0xA0, 0x80, 0, none},
        {u"$BITMAP", 0xB0, 0x80, 0, none},              {u"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
        {u"$EA_INFORMATION", 0xD0, 0x40, 8, 8},         {u"$EA", 0xE0, 0, 0, 65536},
        {u"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
    };
    // Each entry takes 160 bytes: the name padded to 128, four 32-bit fields and two 64-bit sizes.
    // Fifteen of them fill 2400 bytes.
    Bytes expected;
    for (const Definition& d : definitions) {
        Bytes entry;
        appendUTF16Units(entry, d.name);
        entry.resize(128, 0);
        for (std::uint32_t field : {d.type, 0u, 0u, d.flags})
            appendU32(entry, field);
        appendU64(entry, d.minimum);
        appendU64(entry, d.maximum);
        expected.insert(expected.end(), entry.begin(), entry.end());
    }
    expected.resize(2560, 0); // the sixteenth entry is empty
    EXPECT_EQ(volume().read(volume().dataStream(4), 0), expected);
    // The stream ends at 2560, but the rest of its cluster must be zero on disk too, which only a
    // raw read can show.
    expected.resize(clusterBytes, 0);
    // After the mirror's one cluster and the log's 512 (2 MiB) comes $AttrDef, at cluster 2047 + 1
    // + 512 = 2560.
    EXPECT_EQ(f.bytes((mirrorLCN + 1 + 512) * clusterBytes, clusterBytes), expected);
}

TEST_F(NTFSSystemFiles16MiB, LogFileUpcaseAndMFTBitmap)
{
    // A log filled with 0xFF counts as empty, so there is nothing to replay at the first mount.
    EXPECT_TRUE(volume().read(volume().dataStream(2), 0) == Bytes(2097152, 0xFF));
    EXPECT_TRUE(volume().read(volume().dataStream(10), 0) == upcaseTableBytes());
    // Only the sixteen reserved records are marked, as two full bytes; slots 16 to 63 exist in the
    // $MFT but stay free.
    Bytes mftBitmap(clusterBytes, 0);
    mftBitmap[0] = mftBitmap[1] = 0xFF;
    EXPECT_EQ(f.bytes(2 * clusterBytes, clusterBytes), mftBitmap);
}

TEST_F(NTFSSystemFiles16MiB, UnusedMFTSlotsAreEmptyRecords)
{
    // The $MFT starts with 64 records of 1024 bytes from cluster 4 on; slot 16 is thus at 16384 +
    // 16384 = 32768. Reading the device directly reaches slots that are not in use.
    for (std::uint64_t slot = 16; slot < 64; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const Bytes disk = f.bytes(4 * clusterBytes + slot * 1024, 1024);
        EXPECT_EQ(ByteView(disk).u16(48), 1); // protected once
        // applyFixups works in place, putting back the last two bytes of each 512-byte stride, so
        // it gets a copy; parsing needs the restored bytes.
        Bytes raw = disk;
        applyFixups(raw, "FILE");
        const MFTRecord record = parseRecord(raw, slot);
        // Free slots start at sequence 1, unlike the reserved records, which mostly carry their
        // own number.
        EXPECT_EQ(record.sequence, 1);
        EXPECT_EQ(record.flags, 0);
        EXPECT_TRUE(record.attributes.empty());
        EXPECT_EQ(ByteView(raw).u16(RecordField::linkCount), 0);
    }
}
} // namespace
