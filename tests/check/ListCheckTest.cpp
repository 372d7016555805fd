// Files whose attributes spread over extension records, and compressed
// files, on the hard-case images: as ntfs-3g made them the check finds
// nothing, and ntfsfix agrees; each damage patched into a copy gives its
// finding, and the check ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"
#include "tests/check/FaultVolume.h"
#include "tests/check/ImageEditor.h"
#include "tests/fixtures/NTFSFixture.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Checks the hard-case images twice over: unchanged, where findings must be absent and counts must
// match the fixture's manifest, and damaged, where one particular text must appear. The helpers
// read a file's attribute list, rewrite it, and change attribute headers in base or extension
// records through the ImageEditor. The damages sit in the listFaults table; each one changes a
// copy and returns its expected text, built from the record numbers and names found in that copy,
// and ListFaultTest then runs the check and looks for it.
std::string n(std::uint64_t value) { return std::to_string(value); }

// Takes the free clusters from the total, as a count independent of the runs the check follows.
// With 1000 clusters of 4096 bytes and 1,536,000 bytes free, 375 are free and 625 used.
std::uint64_t usedByBitmap(const std::filesystem::path& image)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    return volume.totalClusters() - volume.freeBytes() / std::uint64_t(volume.clusterSize());
}

// Looks only at the attributes in the base record itself: the list is what leads to the extension
// records, so it must be found without them. Throws if the record has none, so that a test cannot
// go on with an image of the wrong shape.
AttributeList listOf(NTFSVolume& volume, std::uint64_t record)
{
    std::optional<AttrStream> list = volume.stream(volume.readRecord(record).attributes, AttrType::attributeList, "");
    if (!list)
        throw std::runtime_error("record " + n(record) + " has no attribute list");
    return AttributeList::parse(volume.read(*list, 0));
}

// Rewrites the list of record with its entries as edit leaves them.
void editList(ImageEditor& editor, std::uint64_t record, const std::function<void(std::vector<AttributeListEntry>&)>& edit)
{
    // Decodes the list, lets edit change the entries and encodes them again. editAttributeList
    // keeps the length, so edit may change fields such as record, instance or start VCN, but may
    // not add or remove entries or change the room their names take.
    editor.editAttributeList(record, [&](Bytes& bytes) {
        std::vector<AttributeListEntry> entries = AttributeList::parse(bytes).entries();
        edit(entries);
        bytes = AttributeList(std::move(entries)).encode();
    });
}

// The first entry that names an extension record, and the one after it.
std::size_t firstExtensionEntry(const AttributeList& list, std::uint64_t base)
{
    const std::vector<AttributeListEntry>& entries = list.entries();
    // Stops one short of the last entry, so a caller may also use the entry at i + 1. Only named
    // $DATA in another record counts; the findings built on it quote the stream's name.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        if (entries[i].record.record != base && entries[i].type == AttrType::data && !entries[i].name.empty())
            return i;
    throw std::runtime_error("no named stream in an extension record");
}

// Searches downwards from the last record and takes one that both the $MFT bitmap and the record's
// own header call free. Either mark alone would not do: a record with contradictory marks would
// bring a finding of its own.
std::uint64_t freeRecord(ImageEditor& editor)
{
    NTFSVolume& volume = editor.volume();
    for (std::uint64_t number = volume.mftRecordCount() - 1; number >= 24; --number)
        if (!editor.mftBitmapBit(number) && !volume.readRecord(number).inUse())
            return number;
    throw std::runtime_error("no free record");
}

// Reads the current sequence number, which a reference must carry to be accepted. Damages use it
// to keep a reference right when something else is meant to be wrong.
std::uint16_t sequenceOf(ImageEditor& editor, std::uint64_t record) { return editor.volume().readRecord(record).sequence; }

// Each attribute header of type in record is passed to edit with its offset in the record bytes.
void editAttributes(ImageEditor& editor, std::uint64_t record, std::uint32_t type,
                    const std::function<void(Bytes&, std::size_t)>& edit)
{
    // The offsets are gathered once, before the first edit. An edit may change bytes in place but
    // must not insert or remove any, or the later offsets would point to the wrong spot.
    editor.editRecord(record, [&](Bytes& bytes) {
        for (const RawAttr& raw : rawAttributes(bytes).attributes)
            if (raw.type == type)
                edit(bytes, std::size_t(raw.offset));
    });
}

// The $DATA extent of /frag/fragmented.bin that starts after VCN 0: its record and start.
struct Extent {
    std::uint64_t record = 0;
    std::uint64_t startVCN = 0;
};
// Finds the extent through the list, where unnamed $DATA with a start VCN above 0 marks a
// continuation. The record returned is the one that holds this extent, which need not be the base
// record.
Extent secondDataExtent(ImageEditor& editor, std::uint64_t base)
{
    const AttributeList list = listOf(editor.volume(), base);
    for (const AttributeListEntry& entry : list.entries())
        if (entry.type == AttrType::data && entry.name.empty() && entry.startVCN > 0)
            return {entry.record.record, entry.startVCN};
    throw std::runtime_error("/frag/fragmented.bin has one $DATA extent only");
}

// Moves the extent that starts at extent.startVCN to start at startVCN, in its record and in the list.
void moveExtent(ImageEditor& editor, std::uint64_t base, const Extent& extent, std::uint64_t startVCN)
{
    // Header and list entry must both get the new start. If only one changed, the check would see
    // a list that does not match its attribute, not a gap or an overlap between extents.
    editAttributes(editor, extent.record, AttrType::data, [&](Bytes& bytes, std::size_t at) {
        // The record may hold other $DATA attributes, so only the one with the old start VCN is
        // changed.
        if (ByteView(bytes).u64(at + AttrField::startVCN) == extent.startVCN)
            setU64(bytes, startVCN, at + AttrField::startVCN);
    });
    editList(editor, base, [&](std::vector<AttributeListEntry>& entries) {
        for (AttributeListEntry& entry : entries)
            if (entry.type == AttrType::data && entry.name.empty() && entry.startVCN == extent.startVCN)
                entry.startVCN = startVCN;
    });
}

class HardCaseCheckTest : public testing::TestWithParam<HardCaseAt> {};

TEST_P(HardCaseCheckTest, FindsNothingAndCountsEverything)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = hardFixture(GetParam().hardCase, GetParam().clusterSize);
    NTFSVolume volume(std::make_shared<FileDevice>(fixture.image.string(), false));
    // Each list names the records ntfsinfo saw it name.
    for (const FixtureListed& listed : fixture.listed) {
        const std::uint64_t base = volume.lookup("/" + listed.path);
        // Confirms first that the parsed list leads to as many extension records as the fixture
        // recorded; a clean result would mean little if the lists were read too short.
        EXPECT_EQ(listOf(volume, base).extensionRecords(base).size(), std::size_t(listed.extensionRecords))
            << listed.path;
    }

    CheckResult result = volume.check(true);
    EXPECT_EQ(result.problems, std::vector<std::string>{});
    EXPECT_EQ(result.notes, std::vector<std::string>{});
    // The clusters reached through all extents must equal the bitmap's count, so an extent that
    // was skipped shows up even without a text.
    EXPECT_EQ(result.usedClusters, usedByBitmap(fixture.image));
    EXPECT_EQ(result.unreferencedClusters, 0u);
    // Beyond what went in: the root, $Extend and mkntfs's 13 system files.
    const std::set<std::string> directories(fixture.dirs.begin(), fixture.dirs.end()); // a manifest may repeat one
    EXPECT_EQ(result.directories, std::ptrdiff_t(directories.size()) + 2);
    // A hard link is a second name for a file already counted, so the links are taken off before
    // the system files are added.
    EXPECT_EQ(result.files, std::ptrdiff_t(fixture.files.size() - fixture.links.size()) + 13);

    // The option -n makes ntfsfix only report, which leaves the shared fixture image unchanged.
    // Both output streams are joined so that the message is found in either.
    CommandResult peer = runCommand("ntfsfix -n " + shellQuoted(fixture.image.string()) + " 2>&1");
    EXPECT_EQ(peer.exitStatus, 0) << peer.output;
    EXPECT_NE(peer.output.find("processed successfully"), std::string::npos) << peer.output;
}

// The compressed image runs a second time with clusters of 512 bytes; the other cases leave the
// cluster size at its default.
INSTANTIATE_TEST_SUITE_P(HardCases, HardCaseCheckTest,
                         testing::Values(HardCaseAt{"manyStreams", HardCase::manyStreams},
                                         HardCaseAt{"fragmented", HardCase::fragmented},
                                         HardCaseAt{"largeDirectory", HardCase::largeDirectory},
                                         HardCaseAt{"compressed", HardCase::compressed},
                                         HardCaseAt{"compressedSmallClusters", HardCase::compressed, 512}),
                         [](const testing::TestParamInfo<HardCaseAt>& info) { return std::string(info.param.name); });

TEST(ListCheck, WalksADirectoryIndexInAnExtensionRecord)
{
    // /streams/folder's $INDEX_ALLOCATION moved from its base record into
    // a record of its own, as a list may place it: the files in it are
    // still reached, and nothing is wrong.
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = hardFixture(HardCase::manyStreams);
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfImage(fixture, directory / "moved.img");
    {
        ImageEditor e(image);
        const std::uint64_t folder = e.record("/streams/folder"), extension = freeRecord(e);
        // Both sequence numbers are read before anything is changed. The base reference, the new
        // record and the list entry are later built from them and have to agree.
        const std::uint16_t folderSequence = sequenceOf(e, folder), extensionSequence = sequenceOf(e, extension);
        Bytes allocation;
        // Copies the attribute out first and then cuts it from the base record. The return
        // matters: after the cut, the offsets of the attributes behind it are out of date.
        e.editRecord(folder, [&](Bytes& bytes) {
            for (const RawAttr& raw : rawAttributes(bytes).attributes)
                if (raw.type == AttrType::indexAllocation) {
                    auto at = bytes.begin() + raw.offset;
                    allocation.assign(at, at + raw.length);
                    replaceBytes(bytes, std::size_t(raw.offset), std::size_t(raw.length), {});
                    return;
                }
        });
        // Stops the test if the folder had no $INDEX_ALLOCATION in its base record, since there
        // would be nothing to move.
        ASSERT_FALSE(allocation.empty());
        // The record is built anew but keeps the slot's sequence number, which the list entry
        // below will name.
        Bytes moved = newRecordBuffer(std::size_t(e.volume().mftRecordSize()), extension, extensionSequence, recordInUse);
        setU64(moved, FileReference(folder, folderSequence).pack(), RecordField::baseReference);
        // Replacing zero bytes inserts: the attribute goes in where the first one belongs.
        replaceBytes(moved, ByteView(moved).u16(RecordField::firstAttribute), 0, allocation);
        // The next instance number must lie above those in use, so it is one more than that of the
        // only attribute; an instance of 3 gives 4.
        setU16(moved, std::uint16_t(ByteView(allocation).u16(AttrField::instance) + 1), RecordField::nextInstance);
        e.editRecord(extension, [&](Bytes& bytes) { bytes = moved; });
        // A record in use also needs its bit in the $MFT bitmap; left clear, it would be a finding
        // and the test would fail.
        e.setMFTBitmapBit(extension, true);
        // Only the reference changes, so the list keeps its length. The instance stays as it was,
        // because the attribute kept its own when it moved.
        editList(e, folder, [&](std::vector<AttributeListEntry>& entries) {
            for (AttributeListEntry& entry : entries)
                if (entry.type == AttrType::indexAllocation)
                    entry.record = {extension, extensionSequence};
        });
    }
    CheckResult result = checkImage(image, true);
    EXPECT_EQ(result.problems, std::vector<std::string>{});
    const std::set<std::string> directories(fixture.dirs.begin(), fixture.dirs.end());
    // The counts are those of the unmoved image: the extra record is part of the folder and is
    // neither a file nor a directory of its own.
    EXPECT_EQ(result.directories, std::ptrdiff_t(directories.size()) + 2);
    EXPECT_EQ(result.files, std::ptrdiff_t(fixture.files.size() - fixture.links.size()) + 13);
    CommandResult peer = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(peer.exitStatus, 0) << peer.output;
}

TEST(ListCheck, AListOfRecordsThatAreNotThereEndsAtTheCap)
{
    // Every entry names a record of its own past the $MFT: each is read
    // once, told once, and the texts stop at the cap.
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfImage(hardFixture(HardCase::manyStreams), directory / "damaged.img");
    std::size_t entries = 0;
    {
        ImageEditor e(image);
        const std::uint64_t file = e.record("/streams/many.bin");
        // The entries get the record numbers 2^40, 2^40 + 1 and so on, so no two share a record
        // and none can be settled by a record already read.
        editList(e, file, [&](std::vector<AttributeListEntry>& list) {
            for (AttributeListEntry& entry : list)
                entry.record = {(std::uint64_t(1) << 40) + entries++, 1};
        });
    }
    // The list must have more entries than the cap, or reaching exactly maxTexts below would prove
    // nothing.
    ASSERT_GT(entries, CheckResult::maxTexts);
    CheckResult result = checkImage(image);
    EXPECT_EQ(result.problems.size(), CheckResult::maxTexts);
}

// One damage for a copy of the given hard-case image. The function returns the text because the
// record numbers and stream names in it are known only once the image has been looked at.
struct ListFault {
    const char* name;
    HardCase image;
    // Damages the copy and returns the text the check must give.
    std::function<std::string(ImageEditor&)> damage;
};

// Lets googletest print the case by its name and not as the bytes of a struct.
void PrintTo(const ListFault& fault, std::ostream* out) { *out << fault.name; }

// Each case is meant to break one relation and keeps the neighbouring ones right, for instance by
// using a valid sequence number when the owner is wrong. That way the expected text points to the
// rule under test.
const ListFault listFaults[] = {
    {"entryNamesFreeRecord", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin"), free = freeRecord(e);
         editList(e, file, [&](std::vector<AttributeListEntry>& entries) {
             // The entry now leads to a record that is not in use. The check must stop at that and
             // not read the slot as part of the file.
             entries[firstExtensionEntry(AttributeList(entries), file)].record = {free, 1};
         });
         return "MFT-Eintrag " + n(file) + ": Attributliste zeigt auf freien MFT-Eintrag " + n(free);
     }},
    {"entryNamesRecordPastTheMFT", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin"), past = std::uint64_t(1) << 40;
         editList(e, file, [&](std::vector<AttributeListEntry>& entries) {
             entries[firstExtensionEntry(AttributeList(entries), file)].record = {past, 1};
         });
         // 2^40 lies far beyond the end of the $MFT. The text in brackets is the read error passed
         // on, so this case depends on its wording too.
         return "MFT-Eintrag " + n(file) + ": Attributliste zeigt auf nicht lesbaren MFT-Eintrag " + n(past) +
                " (Beschädigte Struktur: Kennung FILE fehlt)";
     }},
    {"entryNamesItsOwnRecord", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin");
         std::string name;
         editList(e, file, [&](std::vector<AttributeListEntry>& entries) {
             AttributeListEntry& entry = entries[firstExtensionEntry(AttributeList(entries), file)];
             // The reference is valid, with the right sequence, but the stream is not in the base
             // record. The finding is therefore the missing attribute and not the reference.
             entry.record = {file, sequenceOf(e, file)};
             name = entry.name;
         });
         return "MFT-Eintrag " + n(file) + ", Attribut 80 \u201E" + name + "\u201C: laut Attributliste ab VCN 0 in MFT-Eintrag " +
                n(file) + ", dort nicht vorhanden";
     }},
    {"entryNamesAnotherFilesRecord", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin"), other = e.record("/streams/plain.txt");
         editList(e, file, [&](std::vector<AttributeListEntry>& entries) {
             // The other file's own sequence number is used, so the only thing wrong is that the
             // record belongs to someone else.
             entries[firstExtensionEntry(AttributeList(entries), file)].record = {other, sequenceOf(e, other)};
         });
         return "MFT-Eintrag " + n(file) + ": Attributliste zeigt auf MFT-Eintrag " + n(other) + " einer anderen Datei";
     }},
    {"entryNamesStaleSequence", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin"), extension = 0;
         editList(e, file, [&](std::vector<AttributeListEntry>& entries) {
             AttributeListEntry& entry = entries[firstExtensionEntry(AttributeList(entries), file)];
             // The record number stays right and only the sequence is one too high, as in a
             // reference to an earlier or later use of the slot.
             ++entry.record.sequence;
             extension = entry.record.record;
         });
         return "MFT-Eintrag " + n(file) + ": Attributliste nennt MFT-Eintrag " + n(extension) + " mit falscher Folgenummer";
     }},
    {"extensionNamesStaleBase", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin");
         AttributeList list = listOf(e.volume(), file);
         std::uint64_t extension = list.entries()[firstExtensionEntry(list, file)].record.record;
         e.editRecord(extension, [&](Bytes& bytes) {
             // The opposite direction: the list still names the extension correctly, but the
             // extension refers to its base with a sequence number one too high. The text is
             // therefore given under the extension's number.
             setU64(bytes, FileReference(file, std::uint16_t(sequenceOf(e, file) + 1)).pack(), RecordField::baseReference);
         });
         return "MFT-Eintrag " + n(extension) + ": Folgenummer des Basiseintrags " + n(file) + " passt nicht";
     }},
    {"entryRepeated", HardCase::manyStreams, [](ImageEditor& e) {
         // Two entries for one attribute, the second in place of another's.
         std::uint64_t file = e.record("/streams/many.bin");
         std::string name;
         editList(e, file, [&](std::vector<AttributeListEntry>& entries) {
             std::size_t i = firstExtensionEntry(AttributeList(entries), file);
             // Overwriting keeps the number of entries, which the edit depends on. The list keeps
             // its length only if both entries take the same room.
             entries[i + 1] = entries[i];
             name = entries[i].name;
         });
         return "MFT-Eintrag " + n(file) + ", Attribut 80 \u201E" + name + "\u201C: steht doppelt in der Attributliste";
     }},
    {"attributeNotListed", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin"), extension = 0;
         std::string name;
         editList(e, file, [&](std::vector<AttributeListEntry>& entries) {
             AttributeListEntry& entry = entries[firstExtensionEntry(AttributeList(entries), file)];
             // With another instance number the entry no longer fits the attribute it stood for.
             // The expected text is the one from the attribute's side: it is in the extension
             // record, but no entry names it.
             entry.instance = std::uint16_t(entry.instance + 1000);
             extension = entry.record.record;
             name = entry.name;
         });
         return "MFT-Eintrag " + n(extension) + ", Attribut 80 \u201E" + name +
                "\u201C: fehlt in der Attributliste von MFT-Eintrag " + n(file);
     }},
    {"listLongerThanTheBound", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin");
         // 4096 bytes above the largest list that is accepted; the text repeats this very size.
         const std::uint64_t size = AttributeList::maxBytes + 4096;
         editAttributes(e, file, AttrType::attributeList, [&](Bytes& bytes, std::size_t at) {
             // All three sizes are raised together so that they do not contradict one another.
             // These fields exist only in a non-resident header, so the file's list must be
             // non-resident.
             for (std::size_t field : {AttrField::allocatedSize, AttrField::dataSize, AttrField::initializedSize})
                 setU64(bytes, size, at + field);
         });
         return "MFT-Eintrag " + n(file) + ": Attributliste mit " + n(size) + " Bytes zu lang";
     }},
    {"extensionRecordNoListNames", HardCase::manyStreams, [](ImageEditor& e) {
         std::uint64_t file = e.record("/streams/many.bin"), free = freeRecord(e);
         e.editRecord(free, [&](Bytes& bytes) {
             // Makes the free record look like an extension: in use, with a valid reference to the
             // file. Only the entry in the file's list is missing.
             setU16(bytes, recordInUse, RecordField::flags);
             setU64(bytes, FileReference(file, sequenceOf(e, file)).pack(), RecordField::baseReference);
         });
         // Marked in the bitmap as well, so that the record is not at odds with it.
         e.setMFTBitmapBit(free, true);
         return "MFT-Eintrag " + n(free) + ": Erweiterungseintrag von MFT-Eintrag " + n(file) +
                ", den dessen Attributliste nicht nennt";
     }},
    {"recordIsItsOwnBase", HardCase::manyStreams, [](ImageEditor& e) {
         // A base reference that leads back to its own record: followed, it would never end.
         std::uint64_t file = e.record("/streams/plain.txt");
         e.editRecord(file, [&](Bytes& bytes) {
             setU64(bytes, FileReference(file, sequenceOf(e, file)).pack(), RecordField::baseReference);
         });
         return "MFT-Eintrag " + n(file) + ": Erweiterungseintrag von MFT-Eintrag " + n(file) +
                ", den dessen Attributliste nicht nennt";
     }},
    {"extentsOverlap", HardCase::fragmented, [](ImageEditor& e) {
         std::uint64_t file = e.record("/frag/fragmented.bin");
         Extent second = secondDataExtent(e, file);
         // Starts the second extent one cluster early. If it began at VCN 100, it now begins at
         // 99, which the first extent maps too, and 99 is the VCN reported.
         moveExtent(e, file, second, second.startVCN - 1);
         return "MFT-Eintrag " + n(file) + ", Attribut 80: Teile überschneiden sich ab VCN " + n(second.startVCN - 1);
     }},
    {"extentsLeaveGap", HardCase::fragmented, [](ImageEditor& e) {
         std::uint64_t file = e.record("/frag/fragmented.bin");
         Extent second = secondDataExtent(e, file);
         // Starts the second extent two clusters late. If it began at VCN 100, it now begins at
         // 102 and leaves out 100 and 101, the range in the text.
         moveExtent(e, file, second, second.startVCN + 2);
         return "MFT-Eintrag " + n(file) + ", Attribut 80: Teile lassen VCN " + n(second.startVCN) + " bis " +
                n(second.startVCN + 1) + " aus";
     }},
    {"compressionUnitNotReadable", HardCase::compressed, [](ImageEditor& e) {
         std::uint64_t text = e.record("/compressed/many");
         // The field is a power of two: 5 means 32 clusters, 131,072 bytes at 4096 bytes per
         // cluster, where NTFS compression works with 16 clusters.
         editAttributes(e, text, AttrType::data,
                        [](Bytes& bytes, std::size_t at) { setU16(bytes, 5, at + AttrField::compressionUnit); });
         return "MFT-Eintrag " + n(text) + ", Attribut 80: Kompressionseinheit 5 nicht lesbar bei 4096 Bytes je Cluster";
     }},
    {"compressedDataAfterAHole", HardCase::compressed, [](ImageEditor& e) {
         // The first unit's clusters moved one on, behind a hole.
         std::uint64_t file = e.record("/compressed/many");
         // Kept in a variable of its own because data points into its attributes until the end of
         // the case.
         const MFTRecord record = e.volume().readRecord(file);
         const Attribute* data = nullptr;
         for (const Attribute& attribute : record.attributes)
             if (attribute.type == AttrType::data)
                 data = &attribute;
         RunList runs = data->runs;
         // The rebuilding below needs a first unit made of stored clusters followed by a hole, 16
         // clusters together. Any other layout throws, so the case cannot pass on an image it does
         // not fit.
         if (runs.size() < 2 || !runs[0].lcn || runs[1].lcn || runs[0].length + runs[1].length != 16)
             throw std::runtime_error("the first unit of /compressed/many is not one compressed unit");
         const std::uint64_t stored = runs[0].length;
         // Turns a unit of 5 stored clusters and 11 of hole into hole, data, hole of 1, 5 and 10
         // clusters. The sum stays 16, so the later runs keep their VCNs.
         runs[0] = {0, std::nullopt, 1};
         // Reads the LCN from the untouched attribute, because the line before has already
         // overwritten the first run in the copy.
         runs[1] = {1, data->runs[0].lcn, stored};
         runs.insert(runs.begin() + 2, Run{stored + 1, std::nullopt, 15 - stored});
         e.setData(file, runs, data->allocatedSize, data->dataSize, data->initializedSize, data->flags);
         // setData takes no compression unit, so the 4, for 16 clusters, is written into the
         // rebuilt header afterwards.
         editAttributes(e, file, AttrType::data,
                        [](Bytes& bytes, std::size_t at) { setU16(bytes, 4, at + AttrField::compressionUnit); });
         return "MFT-Eintrag " + n(file) + ", Attribut 80: komprimierte Einheit bei VCN 0 mit Daten hinter einer Lücke";
     }},
    {"compressedUnitExpandsPastItsBound", HardCase::compressed, [](ImageEditor& e) {
         // Seventeen chunks of 4,096 bytes each, from one literal and one
         // back-reference: one chunk more than the unit holds.
         std::uint64_t text = e.record("/compressed/many");
         const RunList runs = e.dataRuns(text);
         // A first run of 16 clusters or more would be a unit stored as it is, whose bytes are
         // never expanded; the patched cluster would then do no harm.
         if (!runs.at(0).lcn || runs[0].length >= 16)
             throw std::runtime_error("the first unit of /compressed/many is not compressed");
         e.editCluster(*runs[0].lcn, [](Bytes& cluster) {
             // Clears what was stored there, so that zeros follow the chunks and end the unit
             // instead of leftovers of the old data.
             std::fill(cluster.begin(), cluster.end(), 0);
             const Bytes chunk{0x03, 0xB0, 0x02, 'a', 0xFC, 0x0F};
             // 17 chunks of 6 bytes take only 102 bytes of the cluster but expand to 17 * 4096 =
             // 69,632, past the unit's 65,536. The limit has to hold on the expanded length, as
             // the stored length gives no hint.
             for (std::size_t i = 0; i < 17; ++i)
                 std::copy(chunk.begin(), chunk.end(), cluster.begin() + std::ptrdiff_t(i * chunk.size()));
         });
         return "MFT-Eintrag " + n(text) +
                ", Attribut 80: komprimierte Einheit bei VCN 0 nicht lesbar (Beschädigte Struktur: LZNT1: Einheit länger als ihre Größe)";
     }},
};

class ListFaultTest : public testing::TestWithParam<ListFault> {};

TEST_P(ListFaultTest, GivesItsFinding)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfImage(hardFixture(GetParam().image), directory / "damaged.img");
    std::string expected;
    {
        ImageEditor editor(image);
        // Runs on the fresh copy and yields the expected text; the block then ends, so the editor
        // is gone before the check opens the image.
        expected = GetParam().damage(editor);
    }
    CheckResult result = checkImage(image);
    // Searches for the text instead of comparing the whole list, because one damage may have
    // several findings. A redirected entry, for example, can also leave its former attribute
    // unlisted.
    EXPECT_NE(std::find(result.problems.begin(), result.problems.end(), expected), result.problems.end())
        << "expected: " << expected << "\n" << testing::PrintToString(result.problems);
}

INSTANTIATE_TEST_SUITE_P(Faults, ListFaultTest, testing::ValuesIn(listFaults),
                         [](const testing::TestParamInfo<ListFault>& info) { return std::string(info.param.name); });
} // namespace
