/*
 * Checks how a volume is opened and read, on small images that mkntfs formats and the tests then
 * patch. Most tests overwrite bytes of the boot sector or whole $MFT records, open the image, and
 * compare what the volume reports, or the exact text of the error, with values worked out by hand.
 * Changes to the boot sector or to record 0 have to be made before the volume is opened, because
 * opening reads them. The device counts its reads, which shows where an answer must come without
 * touching the disk.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NTFSTime.h"
#include "tests/ntfs/IndexBuilder.h"
#include "tests/ntfs/RecordBuilder.h"
#include "tests/ntfs/SmallVolume.h"
#include "tests/support/ErrorText.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// A macro and not a function, because GTEST_SKIP() returns from the function it stands in, which
// has to be the test or SetUp() itself.
#define NEED_MKNTFS() \
    if (mkntfsMissing()) GTEST_SKIP() << "mkntfs fehlt"


// A time unlike those in the crafted records, so a test can tell when the volume fell back on the
// clock.
struct FixedClock : Clock {
    Date now() const override { return dateFromUnixSeconds(1e9); }
};

TEST(Volume, OpensFreshVolumes)
{
    NEED_MKNTFS();
    // With 512 bytes a record of 1,024 spans two clusters, with 4,096 a cluster holds four
    // records, with 65,536 it holds 64.
    for (int cluster : {512, 4096, 65536}) {
        SmallVolume small(cluster);
        std::unique_ptr<NTFSVolume> volume = small.open();
        SCOPED_TRACE(cluster);
        EXPECT_EQ(volume->clusterSize(), cluster);
        EXPECT_EQ(volume->bytesPerSector(), 512);
        EXPECT_EQ(volume->mftRecordSize(), 1024);
        // The last sector of the image holds the spare boot sector and is not counted as part of
        // the volume.
        EXPECT_EQ(volume->totalBytes(), SmallVolume::imageBytes - 512);
        EXPECT_EQ(volume->serialNumber(), ByteView(small.device->bytes).u64(72));
        EXPECT_FALSE(volume->isWritable());
        EXPECT_EQ(volume->volumeName(), "Small");
        EXPECT_GT(volume->freeBytes(), 10u * 1024 * 1024);
        EXPECT_LT(volume->freeBytes(), volume->totalBytes());
        // The name on disk is $UpCase, so this also checks that find() ignores case.
        EXPECT_EQ(volume->find(5, "$upcase")->recordNumber, 10u);
        // Slashes at the start and the end of a path add no empty component.
        EXPECT_EQ(volume->lookup("/$Extend/"), 11u);
        NTFSVolume::FileInfo root = volume->info(5);
        EXPECT_TRUE(root.isDirectory);
        // The root is its own parent, so a walk up the parents has to stop at record 5.
        EXPECT_EQ(root.parent, 5u);
        // 65,536 characters of two bytes each.
        EXPECT_EQ(volume->info(10).size, 131072u);
    }
}

// Writes a few bytes over the boot sector of a fresh image and expects opening to fail with the
// given text.
TEST(Volume, BootSectorFailures)
{
    NEED_MKNTFS();
    struct Case {
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
        const char* description;
    };
    // Numbers are little-endian: 08 02 is 0x0208, or 520. Size bytes above 0x80 are negative
    // powers of two: 0xF4 is -12, so 4,096 sectors of 4,096 bytes make 16 MiB, and 0xEB is -21, so
    // 2^21 or 2,097,152 bytes. Exponents too large for the type, as in 0x81, are reported as size
    // 0. At offset 40, a fifth byte of 4 means 2^34 sectors or 2^43 bytes, whose last byte is the
    // position in the message; a sixth byte of 1 means 2^40 sectors, or 2^37 clusters.
    const Case cases[] = {
        {3, {'N', 'T', 'F', 'S', ' ', ' ', ' ', '!'}, "Kein NTFS-Dateisystem"},
        {11, {0x08, 0x02}, "Beschädigte Struktur: Sektorgröße 520"},
        {13, {0x00}, "Beschädigte Struktur: Clustergröße 0"},
        {13, {0x81}, "Beschädigte Struktur: Clustergröße 0"},
        {13, {0xC1}, "Beschädigte Struktur: Clustergröße 0"},
        {11, {0x00, 0x10, 0xF4}, "Beschädigte Struktur: Clustergröße über 2 MiB"},
        {64, {0x00}, "Beschädigte Struktur: Eintragsgröße 1"},
        {64, {0x80}, "Beschädigte Struktur: Eintragsgröße 0"},
        {68, {0xEB}, "Beschädigte Struktur: Eintragsgröße 2097152"},
        {48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "Beschädigte Struktur: $MFT hinter dem Laufwerksende"},
        {40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Beschädigte Struktur: Laufwerksgröße"},
        // 2^34 sectors on a 16 MiB device: a sparse $Bitmap that long kept freeBytes() busy for minutes.
        {40, {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00},
         "Lese-/Schreibfehler: Lesen über das Ende des Laufwerks hinaus (Position 8796093022207)"},
        {40, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00},
         "Noch nicht unterstützt: Laufwerk mit mehr als 4294967296 Clustern"},
    };
    for (const Case& c : cases) {
        // A new image for each case, so no damage carries over to the next.
        SmallVolume small;
        std::copy(c.bytes.begin(), c.bytes.end(), small.device->bytes.begin() + std::ptrdiff_t(c.offset));
        EXPECT_EQ(errorText([&] { small.open(); }), c.description);
    }
    // Record 0 without an unnamed $DATA: the $MFT cannot be found.
    SmallVolume noData;
    Bytes record0 = noData.recordBytes(0);
    // Changes the type from 0x80 to 0x70 in place. The lengths stay right and the types still
    // ascend, so the record parses and the missing $DATA is the one thing wrong.
    for (const RawAttr& a : rawAttributes(record0).attributes)
        if (a.type == AttrType::data)
            setU32(record0, 0x70, std::size_t(a.offset));
    noData.writeRecord(0, record0);
    EXPECT_EQ(errorText([&] { noData.open(); }), "Beschädigte Struktur: $MFT ohne Daten");

    // 0xF6 is 2^10 bytes whatever the cluster size.
    SmallVolume small;
    small.device->bytes[64] = 0xF6;
    EXPECT_EQ(small.open()->mftRecordSize(), 1024);
}

// Reads streams put together by hand, without a file behind them, so run lists and sizes can be
// combined that mkntfs would not write.
class Streams : public ::testing::Test {
protected:
    void SetUp() override
    {
        NEED_MKNTFS();
        small = std::make_unique<SmallVolume>();
        // Fills clusters 3000 to 3002 with values from 1 to 199. No byte is 0, so zeros in a
        // result cannot come from here, and as 199 does not divide 4,096 the clusters differ from
        // each other.
        for (std::size_t i = 0; i < 3 * 4096; ++i)
            small->device->bytes[3000 * 4096 + i] = std::uint8_t(i % 199 + 1);
        volume = small->open();
    }
    // A run is first cluster in the stream, first cluster on disk, and length; a run without a
    // disk cluster is a hole.
    AttrStream stream(RunList runs, std::uint64_t dataSize, std::uint64_t initialized, std::uint16_t flags = 0,
                      std::uint16_t unit = 0)
    {
        AttrStream s;
        s.runs = std::move(runs);
        s.dataSize = dataSize;
        s.initializedSize = initialized;
        s.flags = flags;
        s.compressionUnit = unit;
        return s;
    }
    std::unique_ptr<SmallVolume> small;
    std::unique_ptr<NTFSVolume> volume;
};

TEST_F(Streams, InitializedSizeEndsTheRealData)
{
    AttrStream s = stream({{0, 3000, 3}}, 10000, 4096);
    // The count is cut at the data size: 2,048 bytes from disk, then zeros.
    Bytes bytes = volume->read(s, 2048, 8192);
    // 10,000 - 2,048 = 7,952 bytes are left in the stream. Those up to 4,096 are real, 2,048 in
    // number, and the other 5,904 are zeros although the clusters behind them hold the pattern.
    ASSERT_EQ(bytes.size(), 7952u);
    for (std::size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(bytes[i], (2048 + i) % 199 + 1);
    EXPECT_EQ(Bytes(bytes.begin() + 2048, bytes.end()), Bytes(5904, 0));
    // Past the initialized size there is nothing to fetch, so the count of reads must not move.
    int reads = small->device->reads;
    EXPECT_EQ(volume->read(s, 5000), Bytes(5000, 0));
    EXPECT_EQ(small->device->reads, reads);
    EXPECT_EQ(volume->read(s, 9950, 100).size(), 50u);
    // Reading at the very end gives no bytes and is not an error.
    EXPECT_TRUE(volume->read(s, 10000).empty());
}

TEST_F(Streams, HolesReadAsZerosWithoutTouchingTheDevice)
{
    // Clusters 2 and 3 of the stream are the hole, which is bytes 8,192 to 16,383.
    AttrStream s = stream({{0, 3000, 2}, {2, std::nullopt, 2}, {4, 3002, 1}}, 5 * 4096, 5 * 4096);
    int reads = small->device->reads;
    EXPECT_EQ(volume->read(s, 8192, 8192), Bytes(8192, 0));
    EXPECT_EQ(small->device->reads, reads);
    Bytes all = volume->read(s, 0);
    // The run after the hole starts at disk cluster 3002, the third of the pattern, so its first
    // byte is number 8,192 there: 8,192 % 199 + 1 = 34.
    EXPECT_EQ(all[4 * 4096], (2 * 4096) % 199 + 1);
}

TEST_F(Streams, RefusesWhatCannotBeDecodedOrIsDamaged)
{
    struct Case {
        AttrStream s;
        const char* description;
    };
    // In the first case encryption is reported although the compressed bit is set too. The volume
    // has 4,095 whole clusters, so a run of two from 4094 ends one too far; a run of four from
    // UINT64_MAX - 1 wraps round to a small end and must still be refused. A stream cluster of
    // 2^60 has no 64-bit byte offset. The last size must fail before a buffer of 2^50 bytes is
    // asked for.
    const Case cases[] = {
        {stream({{0, 3000, 1}}, 100, 100, 0x4001, 4), "Noch nicht unterstützt: verschlüsselte Datei (EFS)"},
        // Units of other than 16 clusters are not what Windows writes.
        {stream({{0, 3000, 1}}, 100, 100, 0x0001, 5), "Noch nicht unterstützt: von Windows komprimierte Datei"},
        {stream({{0, 4094, 2}}, 100, 100), "Beschädigte Struktur: Run-Liste zeigt hinter das Laufwerksende"},
        {stream({{0, UINT64_MAX - 1, 4}}, 100, 100), "Beschädigte Struktur: Run-Liste zeigt hinter das Laufwerksende"},
        {stream({{1ULL << 60, 5, 1}}, 100, 100), "Beschädigte Struktur: Run-Liste"},
        {stream({{0, 3000, 1}}, 1ULL << 50, 1ULL << 50),
         "Beschädigte Struktur: Datengröße 1125899906842624 größer als die Zuordnung"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorText([&] { volume->read(c.s, 0); }), c.description);
    // A compressed flag without a compression unit reads like plain data.
    EXPECT_EQ(volume->read(stream({{0, 3000, 1}}, 10, 10, 0x0001, 0), 0).size(), 10u);
    // A value held in the record is returned as it stands, even with the flags that make the same
    // read from runs fail.
    AttrStream value;
    value.residentValue = Bytes{1, 2, 3};
    value.dataSize = value.initializedSize = 3;
    value.flags = 0x4001;
    EXPECT_EQ(volume->read(value, 1), (Bytes{2, 3}));
}

TEST(Volume, FollowsAttributeLists)
{
    NEED_MKNTFS();
    SmallVolume small;
    // Record 20 is the base; its unnamed $DATA lives in 21 (VCN 0-1) and 22
    // (VCN 2-3), listed out of order; stream A has extents in 20 and 21.
    Bytes list = attributeListValue({{0x80, 2, 22}, {0x80, 0, 21}, {0x80, 0, 20}, {0x80, 0, 22}});
    // The sizes of a stream stand in its first extent; later extents carry zeros there. Stream A
    // thus has 4,096 bytes although its runs cover two clusters.
    small.writeRecord(20, fileRecord(20, {resident(AttrType::attributeList, "", list),
                                          extent(4096, AttrType::data, "A", {{0, 3000, 1}}, 0, 4096, 4096, 4096)}));
    small.writeRecord(21, fileRecord(21, {extent(4096, AttrType::data, "", {{0, 3000, 2}}, 0, 16384, 12000, 12000),
                                          extent(4096, AttrType::data, "A", {{1, 3001, 1}}, 1, 0, 0, 0)},
                                     1, 20));
    small.writeRecord(22, fileRecord(22, {extent(4096, AttrType::data, "", {{2, 3010, 2}}, 2, 0, 0, 0)}, 1, 20));
    std::unique_ptr<NTFSVolume> volume = small.open();
    AttrStream data = volume->dataStream(20);
    EXPECT_EQ(data.runs, (RunList{{0, 3000, 2}, {2, 3010, 2}}));
    EXPECT_EQ(data.dataSize, 12000u);
    EXPECT_EQ(volume->info(20).size, 12000u);
    EXPECT_EQ(volume->info(20).allocated, 16384u);
    EXPECT_EQ(volume->streamNames(20), std::vector<std::string>{"A"});
    EXPECT_EQ(volume->readStream(20, "A")->size(), 4096u);
    // A stream that does not exist gives an empty result, while a missing file gives an error.
    EXPECT_FALSE(volume->readStream(20, "B"));
    // Record 21 is in use but belongs to 20, so it is not a file of its own.
    EXPECT_EQ(errorText([&] { volume->info(21); }), "Nicht gefunden: MFT-Eintrag 21");

    // A list that leads to a free record or to another file's record is damaged.
    for (std::uint64_t base : {std::uint64_t(0), std::uint64_t(23)}) {
        // Base 0 selects the free record: its in-use flag is cleared while it still points to 20.
        // Base 23 leaves the record in use but makes it part of another file.
        small.writeRecord(22, fileRecord(22, {extent(4096, AttrType::data, "", {{2, 3010, 2}}, 2, 0, 0, 0)},
                                         base == 0 ? 0 : 1, base == 0 ? 20 : base));
        EXPECT_EQ(errorText([&] { small.open()->dataStream(20); }),
                  "Beschädigte Struktur: Attributliste nennt fremden MFT-Eintrag 22");
    }

    // 300 KiB fill the 75 clusters exactly, so the sizes agree with the runs and the length alone
    // is the reason to refuse the list.
    Bytes huge(300 * 1024, 0);
    setU64(huge, 0, 0);
    small.writeRecord(20, fileRecord(20, {extent(4096, AttrType::attributeList, "", {{0, 3000, 75}}, 0, 75 * 4096,
                                                 huge.size(), huge.size())}));
    EXPECT_EQ(errorText([&] { small.open()->dataStream(20); }), "Beschädigte Struktur: Attributliste zu groß");
}

// Splits the $MFT's own run over three records and lists the parts out of order. The volume has to
// read records 17 and 18 through the first part before it knows the rest.
TEST(Volume, MFTWithAttributeListIsAssembledInVCNOrder)
{
    NEED_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> before = small.open();
    ASSERT_EQ(before->mftRuns().size(), 1u);
    std::uint64_t lcn = *before->mftRuns()[0].lcn, clusters = before->mftRuns()[0].length;
    // The cluster numbers below count on seven clusters, which hold records 0 to 27.
    ASSERT_EQ(clusters, 7u);
    Bytes record0 = small.recordBytes(0);
    RawAttributes raw = rawAttributes(record0);
    auto data = std::find_if(raw.attributes.begin(), raw.attributes.end(),
                             [](const RawAttr& a) { return a.type == AttrType::data; });
    MFTRecord parsed = parseRecord(record0, 0);
    std::uint64_t dataSize = before->mftSize();
    // Five clusters hold records 0 to 19, so both extension records can be reached from this
    // extent. The sizes still describe all seven. This comes before the list is inserted, because
    // the list sorts ahead of $DATA and would shift the offset found above.
    replaceAttribute(record0, std::size_t(data->offset), std::size_t(data->length),
                     extent(4096, AttrType::data, "", {{0, lcn, 5}}, 0, clusters * 4096, dataSize, dataSize));
    insertAttribute(resident(AttrType::attributeList, "",
                             attributeListValue({{0x80, 0, 0}, {0x80, 6, 17}, {0x80, 5, 18}})),
                    record0);
    small.writeRecord(0, record0);
    small.writeRecord(17, fileRecord(17, {extent(4096, AttrType::data, "", {{6, lcn + 6, 1}}, 6, 0, 0, 0)}, 1, 0));
    small.writeRecord(18, fileRecord(18, {extent(4096, AttrType::data, "", {{5, lcn + 5, 1}}, 5, 0, 0, 0)}, 1, 0));
    std::unique_ptr<NTFSVolume> volume = small.open();
    // The parts are sorted by stream cluster but not merged, although they also follow each other
    // on disk.
    EXPECT_EQ(volume->mftRuns(), (RunList{{0, lcn, 5}, {5, lcn + 5, 1}, {6, lcn + 6, 1}}));
    EXPECT_EQ(volume->mftSize(), dataSize);
}

TEST(Volume, RecordFailures)
{
    NEED_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = small.open();
    std::uint64_t count = volume->mftRecordCount();
    EXPECT_EQ(errorText([&] { volume->readRecord(count); }), "Beschädigte Struktur: Kennung FILE fehlt");
    // 2^60 records of 1,024 bytes overflow a 64-bit offset. The number must fail like the one just
    // past the end, not wrap round to a valid position.
    EXPECT_EQ(errorText([&] { volume->readRecord(1ULL << 60); }), "Beschädigte Struktur: Kennung FILE fehlt");
    // Record 5 is the root directory, which has an index but no unnamed $DATA.
    EXPECT_EQ(errorText([&] { volume->dataStream(5); }), "Nicht gefunden: Datei 5 hat keinen Inhalt");
    // The last argument clears the in-use flag. Content, stream names and info must all treat the
    // record as not there.
    small.writeRecord(17, fileRecord(17, {}, 0));
    EXPECT_EQ(errorText([&] { volume->readStream(17, ""); }), "Nicht gefunden: MFT-Eintrag 17");
    EXPECT_EQ(errorText([&] { volume->streamNames(17); }), "Nicht gefunden: MFT-Eintrag 17");
    EXPECT_EQ(errorText([&] { volume->info(17); }), "Nicht gefunden: MFT-Eintrag 17");
    // A torn record 3 reads from its copy in $MFTMirr; with the copy torn too, it fails.
    const std::string name = small.open()->volumeName();
    // Bytes 510 and 511 end the first sector of the record and must repeat its update sequence
    // number. A flipped byte looks like a write that stopped halfway.
    small.device->bytes[small.recordOffset(3) + 510] ^= 0xFF;
    EXPECT_EQ(small.open()->volumeName(), name);
    const std::uint64_t cluster = std::uint64_t(volume->clusterSize());
    // Where the volume starts within the device. The boot sector field at 0x38 and the clusters
    // are counted from there.
    const std::uint64_t start = small.recordOffset(0) - volume->mftLCN() * cluster;
    const std::uint64_t mirrorLCN = ByteView(small.device->bytes).u64(start + 0x38);
    // The same flip in record 3 of the copy, found through the cluster number that the boot sector
    // gives for $MFTMirr.
    small.device->bytes[start + mirrorLCN * cluster + 3 * std::uint64_t(volume->mftRecordSize()) + 510] ^= 0xFF;
    EXPECT_EQ(errorText([&] { small.open()->volumeName(); }),
              "Beschädigte Struktur: Block unvollständig geschrieben (Fixup 1)");
}

TEST(Volume, InfoOfACraftedFile)
{
    NEED_MKNTFS();
    SmallVolume small;
    // Four times one second apart, at 0, 8, 16 and 24, so that a mix-up of two fields shows in the
    // result.
    Bytes standard(72, 0);
    setU64(standard, 132001056000000000ULL, 0);
    setU64(standard, 132001056000000000ULL + 10000000, 8);
    setU64(standard, 132001056000000000ULL + 20000000, 16);
    setU64(standard, 132001056000000000ULL + 30000000, 24);
    setU32(standard, 0x21, 32);
    // Ends after the third time, before the attributes. The volume must use none of it: the
    // modified time below comes from the clock, not from the zeros here.
    Bytes shortStandard(24, 0);
    // The last argument is the namespace: 1 for a Windows name, 2 for its DOS short form, 3 for a
    // name that serves as both.
    auto name = [](const char16_t* text, std::uint64_t parent, std::uint8_t ns) {
        return resident(AttrType::fileName, "", fileNameKey(text, FileReference(parent, 1).pack(), ns), true);
    };
    small.writeRecord(20, fileRecord(20, {resident(AttrType::standardInformation, "", standard),
                                          name(u"report.docx", 11, 1), name(u"REPORT~1.DOC", 11, 2),
                                          resident(AttrType::data, "", Bytes(10, 1))}));
    small.writeRecord(21, fileRecord(21, {resident(AttrType::standardInformation, "", shortStandard),
                                          name(u"a", 5, 1), name(u"b", 11, 1), name(u"c", 11, 3)}));
    // Forty bytes are too few for a file name value, whose namespace byte stands at 65. That is
    // the access the error names.
    small.writeRecord(22, fileRecord(22, {resident(AttrType::standardInformation, "", standard),
                                          resident(AttrType::fileName, "", Bytes(40, 0))}));
    FixedClock clock;
    NTFSVolume volume(small.device, clock);
    NTFSVolume::FileInfo info = volume.info(20);
    // The long name and its DOS form are one link, so two name attributes count as 1.
    EXPECT_EQ(info.linkCount, 1);
    EXPECT_EQ(info.parent, 11u);
    EXPECT_EQ(info.size, 10u);
    EXPECT_EQ(info.allocated, 0u);
    // 13,200,105,600 seconds since 1601 less 11,644,473,600 up to 1970.
    EXPECT_EQ(unixSeconds(info.created), 1555632000.0);
    EXPECT_EQ(unixSeconds(info.accessed), 1555632003.0);
    EXPECT_EQ(info.windowsAttributes, 0x21u);
    NTFSVolume::FileInfo other = volume.info(21);
    EXPECT_EQ(other.linkCount, 3);
    // With several parents the first name attribute decides: 5, not 11.
    EXPECT_EQ(other.parent, 5u);
    EXPECT_EQ(unixSeconds(other.modified), 1e9);
    EXPECT_EQ(other.windowsAttributes, 0u);
    EXPECT_EQ(errorText([&] { volume.info(22); }), "Beschädigte Struktur: Zugriff bei 65+1 außerhalb von 40 Bytes");
}

TEST(Volume, FreeBytesCountsOnlyTheVolumesClusters)
{
    NEED_MKNTFS();
    SmallVolume small;
    AttrStream bitmap = small.open()->dataStream(6);
    // Changes the bitmap on disk, at the place an earlier opening found, and opens again to count.
    std::uint64_t at = *bitmap.runs[0].lcn * 4096;
    // 512 bytes are 4,096 bits, which frees the clusters of the whole image before a few are
    // marked again.
    std::fill_n(small.device->bytes.begin() + std::ptrdiff_t(at), 512, 0);
    small.device->bytes[at] = 0xFF;       // clusters 0-7
    small.device->bytes[at + 124] = 0x80; // cluster 999
    std::fill_n(small.device->bytes.begin() + std::ptrdiff_t(at + 125), 3, 0xFF); // clusters 1000-1023
    // 1,000 clusters end after byte 124 of the bitmap. The bits set in bytes 125 to 127 lie beyond
    // and must not be subtracted, so 8 + 1 clusters are in use.
    setU64(small.device->bytes, 1000 * 8, 40); // 1,000 clusters of 4 KiB
    EXPECT_EQ(small.open()->freeBytes(), (1000u - 9) * 4096);
}

TEST(Volume, UpcaseMustHoldTheWholeTable)
{
    NEED_MKNTFS();
    SmallVolume small;
    Bytes record = small.recordBytes(10);
    RawAttributes raw = rawAttributes(record);
    for (const RawAttr& a : raw.attributes)
        if (a.type == AttrType::data)
            setU64(record, 131071, std::size_t(a.offset) + AttrField::dataSize);
    small.writeRecord(10, record);
    std::unique_ptr<NTFSVolume> volume = small.open();
    EXPECT_EQ(errorText([&] { volume->loadUpcase(); }), "Beschädigte Struktur: $UpCase zu klein");
    // A failed load leaves the table empty rather than partly filled.
    EXPECT_TRUE(volume->upcase().empty());
    SmallVolume intact;
    std::unique_ptr<NTFSVolume> good = intact.open();
    good->loadUpcase();
    // A second load finds the table in place and must not read it again.
    int reads = intact.device->reads;
    good->loadUpcase();
    EXPECT_EQ(intact.device->reads, reads);
    EXPECT_EQ(good->upcase()['a'], 'A');
}

TEST(NTFSTime, ConvertsBothWays)
{
    EXPECT_EQ(unixSeconds(dateFromNTFSTime(132001056000000000ULL)), 1555632000.0);
    EXPECT_EQ(ntfsTimeFromDate(dateFromUnixSeconds(1555632000.0)), 132001056000000000ULL);
    EXPECT_EQ(unixSeconds(dateFromNTFSTime(116444736000000000ULL)), 0.0);
    // One second before 1601, the first time NTFS can hold.
    EXPECT_EQ(ntfsTimeFromDate(dateFromUnixSeconds(-11644473600.0 - 1)), 0u);
    // 10^13 seconds are 10^20 ticks, more than 64 bits hold, so the result stops at the end.
    EXPECT_EQ(ntfsTimeFromDate(dateFromUnixSeconds(1e13)), UINT64_MAX);
    // Not a number has no place on the scale, and converting it to an integer is undefined in C++,
    // so it has to be caught and gives 0.
    EXPECT_EQ(ntfsTimeFromDate(dateFromUnixSeconds(std::nan(""))), 0u);
}
} // namespace
