/*
 * Builds, edits and parses MFT records as plain byte buffers, with no volume behind them. The
 * tests start from newRecordBuffer, add encoded attributes with insertAttribute or change bytes in
 * place, and then read the result back through parseRecord, rawAttributes or fixed header offsets.
 * Reading both ways matters: the parser shows that the content survives, while the raw offsets pin
 * the on-disk layout. Failures are checked by their complete error text.
 */
#include <gtest/gtest.h>

#include "tests/support/ErrorText.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {

Bytes value(std::size_t size, std::uint8_t fill) { return Bytes(size, fill); }

// Keeps the order in which the attributes lie in the record, so comparing the list also checks
// where insertAttribute put each one.
std::vector<std::pair<std::uint32_t, std::string>> typesAndNames(const Bytes& record)
{
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const RawAttr& a : rawAttributes(record).attributes)
        out.emplace_back(a.type, a.name);
    return out;
}

TEST(MFTRecord, NewRecordBufferHeader)
{
    struct Case {
        std::size_t size;
        std::uint16_t count, first, inUse;
    };
    // The update sequence array holds one entry more than the record has 512-byte sectors: 3 for
    // 1024 bytes, 9 for 4096. It follows the 48-byte header, so it ends at 54 or 66, and the first
    // attribute starts at the next multiple of 8, which is 56 or 72. The end marker and its
    // padding take 8 bytes more, giving 64 or 80 in use.
    for (Case c : {Case{1024, 3, 56, 64}, Case{4096, 9, 72, 80}}) {
        Bytes record = newRecordBuffer(c.size, 77, 3, 0x0001);
        ByteView view(record);
        EXPECT_EQ(record.size(), c.size);
        EXPECT_EQ(view.u16(6), c.count);
        EXPECT_EQ(view.u16(20), c.first);
        EXPECT_EQ(view.u32(24), c.inUse);
        EXPECT_EQ(view.u32(28), c.size);
        EXPECT_EQ(view.u16(16), 3);
        EXPECT_EQ(view.u16(18), 1);
        EXPECT_EQ(view.u32(44), 77u);
        // With no attributes yet, the end marker stands where the first one would go.
        EXPECT_EQ(view.u32(c.first), 0xFFFFFFFFu);
    }
}

TEST(MFTRecord, EncodedAttributesParseBack)
{
    // Flag 1 means in use and 2 means directory, so 0x0003 has to satisfy both inUse and
    // isDirectory below.
    Bytes record = newRecordBuffer(1024, 30, 2, 0x0003);
    insertAttribute(encodeResidentAttribute(AttrType::data, "Zone.Identifier", value(10, 7), 0, false), record);
    // Four clusters at cluster 100 are followed by four with no location, a sparse run. Eight
    // clusters of 4096 bytes make the allocated size of 32768, and the last VCN is 7.
    RunList runs = {{0, 100, 4}, {4, std::nullopt, 4}};
    insertAttribute(encodeNonResidentAttribute(4096, AttrType::data, "", runs, 32768, 30000, 20000, 0), record);
    MFTRecord parsed = parseRecord(record, 30);
    ASSERT_EQ(parsed.attributes.size(), 2u);
    EXPECT_TRUE(parsed.inUse());
    EXPECT_TRUE(parsed.isDirectory());
    EXPECT_EQ(parsed.sequence, 2);
    // The unnamed attribute was inserted second but comes first, since an empty name sorts before
    // a longer one of the same type.
    const Attribute& unnamed = parsed.attributes[0];
    EXPECT_EQ(unnamed.name, "");
    EXPECT_EQ(unnamed.runs, runs);
    EXPECT_EQ(unnamed.allocatedSize, 32768u);
    EXPECT_EQ(unnamed.dataSize, 30000u);
    EXPECT_EQ(unnamed.initializedSize, 20000u);
    EXPECT_EQ(ByteView(record).u64(rawAttributes(record).attributes[0].offset + 24), 7u); // last VCN
    const Attribute& named = parsed.attributes[1];
    EXPECT_EQ(named.name, "Zone.Identifier");
    EXPECT_EQ(*named.residentValue, value(10, 7));
    // Instance numbers follow insertion order.
    EXPECT_EQ(ByteView(record).u16(rawAttributes(record).attributes[1].offset + 14), 0);
    EXPECT_EQ(ByteView(record).u16(rawAttributes(record).attributes[0].offset + 14), 1);
    // The header keeps the next instance number to hand out, which is 2 after two inserts.
    EXPECT_EQ(ByteView(record).u16(40), 2);
}

TEST(MFTRecord, InsertKeepsTypeAndNameOrder)
{
    // $FILE_NAME goes in after $DATA and must still land before it, as 0x30 is below 0x80. Without
    // an up-case table names compare by code unit, so B (0x42) comes before a (0x61).
    Bytes record = newRecordBuffer(1024, 40, 1, 1);
    insertAttribute(encodeResidentAttribute(AttrType::standardInformation, "", value(72, 0), 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::data, "", value(3, 1), 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::fileName, "", value(68, 0), 0, true), record);
    insertAttribute(encodeResidentAttribute(AttrType::data, "", value(3, 2), 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::data, "a", value(1, 0), 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::data, "A", value(1, 0), 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::data, "B", value(1, 0), 0, false), record);
    using Listing = std::vector<std::pair<std::uint32_t, std::string>>;
    EXPECT_EQ(typesAndNames(record), (Listing{{0x10, ""}, {0x30, ""}, {0x80, ""}, {0x80, ""}, {0x80, "A"},
                                              {0x80, "B"}, {0x80, "a"}}));
    MFTRecord parsed = parseRecord(record, 40);
    EXPECT_EQ(*parsed.attributes[2].residentValue, value(3, 1)); // the second unnamed $DATA went after the first

    // With an up-case table names order case-blind first: A, a, B.
    UpcaseTable upcase(65536);
    // Maps a to z down by 32, for example 97 to 65, and leaves all other units as they are.
    for (std::size_t i = 0; i < upcase.size(); ++i)
        upcase[i] = std::uint16_t(i >= 'a' && i <= 'z' ? i - 32 : i);
    Bytes ordered = newRecordBuffer(1024, 41, 1, 1);
    // The lower-case a is inserted before A, so finding A first shows that names equal but for
    // case are ordered by their exact units and not by arrival. B precedes b2 because it is the
    // shorter of two names that otherwise match.
    for (const char* name : {"B", "a", "A", "b2"})
        insertAttribute(encodeResidentAttribute(AttrType::data, name, value(1, 0), 0, false), ordered, &upcase);
    EXPECT_EQ(typesAndNames(ordered), (Listing{{0x80, "A"}, {0x80, "a"}, {0x80, "B"}, {0x80, "b2"}}));
}

TEST(MFTRecord, EditsThatDoNotFitLeaveTheRecordAlone)
{
    Bytes record = newRecordBuffer(1024, 41, 1, 1);
    std::uint32_t inUse = ByteView(record).u32(24);
    // An empty record uses 64 bytes, so this is 961 bytes, one more than the 960 left. Replacing
    // zero bytes at 56 is a pure insertion. After pop_back the same edit fills the record to
    // exactly 1024.
    Bytes tooBig(1024 - inUse + 1, 0);
    Bytes before = record;
    EXPECT_EQ(errorPayload([&] { replaceBytes(record, 56, 0, tooBig); }),
              "MFT-Eintrag voll (Datei zu stark zerstückelt oder Ordnereintrag zu groß)");
    EXPECT_EQ(record, before);
    tooBig.pop_back();
    replaceBytes(record, 56, 0, tooBig);
    EXPECT_EQ(ByteView(record).u32(24), 1024u);
    EXPECT_EQ(record.size(), 1024u);
}

TEST(MFTRecord, ReplaceAttributeKeepsItsInstance)
{
    Bytes record = newRecordBuffer(1024, 42, 1, 1);
    insertAttribute(encodeResidentAttribute(AttrType::standardInformation, "", value(48, 0), 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::data, "", value(5, 1), 0, false), record);
    // The offset and length are taken before the edit, because replaceAttribute needs the extent
    // of the old attribute. The new one is encoded without being given an instance number, so the
    // 1 found afterwards must come from the attribute it replaced.
    RawAttr data = rawAttributes(record).attributes[1];
    replaceAttribute(record, std::size_t(data.offset), std::size_t(data.length),
                     encodeResidentAttribute(AttrType::data, "", value(100, 9), 0, false));
    MFTRecord parsed = parseRecord(record, 42);
    EXPECT_EQ(parsed.attributes[1].residentValue->size(), 100u);
    EXPECT_EQ(ByteView(record).u16(rawAttributes(record).attributes[1].offset + 14), 1);
}

TEST(MFTRecord, MalformedRecords)
{
    Bytes good = newRecordBuffer(1024, 9, 1, 1);
    insertAttribute(encodeResidentAttribute(AttrType::data, "", value(5, 1), 0, false), good);
    struct Case {
        std::function<void(Bytes&)> damage;
        const char* text;
    };
    // The setters take the value first and the offset second. The one attribute starts at 56 and
    // is 32 bytes long: a 24-byte header and 5 value bytes, rounded up to 8. In turn the cases
    // give a used size beyond the record, a first attribute beyond the used size, a length below
    // the header, a length past the end, a value of 60000 bytes, and a name of 200 units, which is
    // 400 bytes.
    const Case cases[] = {
        {[](Bytes& r) { setU32(r, 2000, 24); }, "MFT-Eintrag 9: Längenangaben"},
        {[](Bytes& r) { setU16(r, 900, 20); setU32(r, 800, 24); }, "MFT-Eintrag 9: Längenangaben"},
        {[](Bytes& r) { setU32(r, 16, 56 + 4); }, "MFT-Eintrag 9: Attributlänge"},
        {[](Bytes& r) { setU32(r, 4000, 56 + 4); }, "MFT-Eintrag 9: Attributlänge"},
        {[](Bytes& r) { setU32(r, 60000, 56 + 16); }, "Zugriff bei 24+60000 außerhalb von 32 Bytes"},
        {[](Bytes& r) { r[56 + 9] = 200; }, "Zugriff bei 24+400 außerhalb von 32 Bytes"},
    };
    // Each case damages its own copy, so no two kinds of damage mix.
    for (const Case& c : cases) {
        Bytes record = good;
        c.damage(record);
        EXPECT_EQ(errorPayload([&] { parseRecord(record, 9); }), c.text);
    }
    Bytes bad = good;
    // rawAttributes is given no record number, so its message lacks the prefix that parseRecord's
    // has.
    setU32(bad, 8, 56 + 4);
    EXPECT_EQ(errorPayload([&] { rawAttributes(bad); }), "Attributlänge");
}
} // namespace
