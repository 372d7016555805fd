// Each fault is a few bytes changed in a copy of the fault volume and must
// give exactly its texts, nothing more.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/MFTRecord.h"
#include "tests/check/FaultVolume.h"
#include "tests/check/ImageEditor.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using Texts = std::vector<std::string>;

// The texts a damaged image must give, compared as whole lists, so their order counts too. Two
// empty lists mean that the check must stay silent about the damage.
struct Expected {
    Texts problems;
    Texts notes;
};

std::string n(std::uint64_t value) { return std::to_string(value); }

std::string lost(std::uint64_t clusters)
{
    return n(clusters) + " Cluster als belegt markiert, gehören aber zu keinem Eintrag (verlorener Platz)";
}

// A cluster no record claims and $Bitmap marks free, after the data clusters.
std::uint64_t freeCluster(ImageEditor& editor)
{
    // Walks down from the middle of the volume and stops before cluster 0, so a caller can also
    // use the cluster below the result.
    for (std::uint64_t cluster = editor.volume().totalClusters() / 2; cluster > 0; --cluster)
        if (!editor.clusterBit(cluster))
            return cluster;
    throw std::runtime_error("no free cluster");
}

std::uint64_t firstCluster(ImageEditor& editor, std::uint64_t record)
{
    // Needs a non-resident $DATA whose first run has clusters: at(0) throws on an empty list, and
    // a sparse run has no LCN to read.
    return *editor.dataRuns(record).at(0).lcn;
}

// A record past those in use that the MFT bitmap marks free but that carries
// a valid, unused FILE record.
std::uint64_t freeRecord(ImageEditor& editor)
{
    NTFSVolume& volume = editor.volume();
    // Both conditions matter: a clear bit alone could belong to a record that is in use, and a set
    // bit would already be a fault of its own.
    for (std::uint64_t number = 24; number < volume.mftRecordCount(); ++number) {
        if (editor.mftBitmapBit(number))
            continue;
        // A record that cannot be parsed throws and is passed over, because the callers need one
        // that reads well until they damage it.
        try {
            if (!volume.readRecord(number).inUse())
                return number;
        } catch (const NTFSError&) {
        }
    }
    throw std::runtime_error("no free record");
}

// Points each $FILE_NAME of the record at another parent and leaves the directory entries alone.
// The parent is stored as a bare number, so the upper 16 bits, the sequence number of an NTFS
// reference, become 0.
void editFileNameParent(ImageEditor& editor, std::uint64_t record, std::uint64_t parent)
{
    editor.editRecord(record, [&](Bytes& bytes) {
        for (const RawAttr& raw : rawAttributes(bytes).attributes) {
            if (raw.type != AttrType::fileName)
                continue;
            // The value offset is stored relative to the start of the attribute, so the
            // attribute's own offset in the record has to be added.
            std::size_t value = std::size_t(raw.offset) + ByteView(bytes).u16(std::size_t(raw.offset) + AttrField::valueOffset);
            setU64(bytes, parent, value + FileNameValue::parentAt);
        }
    });
}

// Which entry of a swapped pair becomes a DOS name.
enum class DosName { none, first, second };

// Swaps the entry with the one after it (of the same length).
void swapWithNext(Bytes& bytes, std::size_t entry, DosName dos = DosName::none)
{
    std::size_t length = ByteView(bytes).u16(entry + IndexEntryField::length);
    // Swapping unequal lengths would shift the boundary between the entries and break the walk
    // through the index. ASSERT_EQ leaves just this function, so the caller goes on with the entry
    // unswapped and the test marked as failed.
    ASSERT_EQ(ByteView(bytes).u16(entry + length + IndexEntryField::length), length);
    std::swap_ranges(bytes.begin() + std::ptrdiff_t(entry), bytes.begin() + std::ptrdiff_t(entry + length),
                     bytes.begin() + std::ptrdiff_t(entry + length));
    // The choice counts positions after the swap: first is the entry now at the given offset,
    // second the one now behind it.
    if (dos != DosName::none)
        bytes[entry + (dos == DosName::second ? length : 0) + IndexEntryField::key + FileNameValue::nameSpaceAt] =
            FileNameValue::dos;
}

// One damage and what it must give. damage edits the image and returns the texts together, since
// record and cluster numbers are known only once the volume has been read. strictSizes goes to the
// check unchanged; name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct FaultCase {
    const char* name;
    bool strictSizes;
    std::function<Expected(ImageEditor&)> damage;
};

// Without this, GoogleTest would print the raw bytes of the struct for a failed case.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

const FaultCase faultCases[] = {
    {"usedClusterMarkedFree", false, [](ImageEditor& e) {
         // The record keeps its run and only the bit in $Bitmap changes, so the cluster is still
         // claimed but counts as free.
         std::uint64_t cluster = firstCluster(e, e.record("/fault/data"));
         e.setClusterBit(cluster, false);
         return Expected{{"Cluster " + n(cluster) + " wird benutzt, ist aber als frei markiert"}, {}};
     }},
    {"twoRecordsClaimOneCluster", false, [](ImageEditor& e) {
         std::uint64_t data = e.record("/fault/data"), other = e.record("/fault/other");
         // The expected text names the record with the higher number as the second claimant, so
         // that record takes over the shared cluster, whichever of the two files it belongs to.
         std::uint64_t low = std::min(data, other), high = std::max(data, other);
         RunList runs = e.dataRuns(high);
         EXPECT_EQ(runs.size(), 1u);
         std::uint64_t shared = firstCluster(e, low);
         // VCN 0 moves to the shared cluster while VCN 1 and 2 keep their old places. With an old
         // run at 500, for example, the new runs are the shared cluster and 501 to 502, and 500
         // stays marked without an owner. This arithmetic needs the single run checked above.
         e.setData(high, {{0, shared, 1}, {1, *runs[0].lcn + 1, 2}}, 3 * 4096, 3 * 4096, 3 * 4096);
         // The cluster it claimed before is lost.
         return Expected{{"Cluster " + n(shared) + " doppelt belegt (Eintrag " + n(high) + ")", lost(1)}, {}};
     }},
    {"lostClusters", false, [](ImageEditor& e) {
         std::uint64_t cluster = freeCluster(e);
         e.setClusterBit(cluster, true);
         // The expected count of 2 holds only if the cluster below was free as well.
         e.setClusterBit(cluster - 1, true);
         return Expected{{lost(2)}, {}};
     }},
    {"recordInUseClearInMFTBitmap", false, [](ImageEditor& e) {
         std::uint64_t a = e.record("/fault/a");
         e.setMFTBitmapBit(a, false);
         return Expected{{"MFT-Eintrag " + n(a) + ": belegt=true, Belegungskarte=false"}, {}};
     }},
    {"systemRecordClearInMFTBitmap", false, [](ImageEditor& e) {
         // A clear bit for a record in the reserved system range is tolerated, in contrast to the
         // ordinary file in the case before.
         e.setMFTBitmapBit(11, false);
         return Expected{};
     }},
    {"freeRecordSetInMFTBitmap", false, [](ImageEditor& e) {
         std::uint64_t free = freeRecord(e);
         // The record itself stays unused and readable, so the disagreement with the bitmap is the
         // one thing to report.
         e.setMFTBitmapBit(free, true);
         return Expected{{"MFT-Eintrag " + n(free) + ": belegt=false, Belegungskarte=true"}, {}};
     }},
    {"entryPointsAtFreeRecord", false, [](ImageEditor& e) {
         std::uint64_t b = e.record("/fault/b");
         e.setRecordFlags(b, 0);
         // The bitmap bit has to go together with the in-use flag; otherwise the two would
         // contradict each other and add a second text.
         e.setMFTBitmapBit(b, false);
         return Expected{{"/fault/b: zeigt auf freien MFT-Eintrag " + n(b)}, {}};
     }},
    {"wrongSequenceNumber", false, [](ImageEditor& e) {
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             FileReference reference = FileReference::unpack(ByteView(bytes).u64(entry + IndexEntryField::reference));
             // The record number stays right and just the sequence number is one too high, as if
             // the entry were meant for another use of the same record.
             ++reference.sequence;
             setU64(bytes, reference.pack(), entry + IndexEntryField::reference);
         });
         return Expected{{"/fault/a: Folgenummer passt nicht"}, {}};
     }},
    {"missingBackLink", false, [](ImageEditor& e) {
         // The entry in /fault still leads to the file, but the file now names the root as its
         // parent, so no $FILE_NAME matches the entry.
         editFileNameParent(e, e.record("/fault/a"), NTFSVolume::rootRecord);
         return Expected{{"/fault/a: Datei kennt diesen Namen/Ordner nicht"}, {}};
     }},
    {"directoryFlagMismatch", false, [](ImageEditor& e) {
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             std::size_t at = entry + IndexEntryField::key + FileNameValue::attributesAt;
             // Sets the flag in the entry's copy of the attributes; the record of the file still
             // describes no directory.
             setU32(bytes, ByteView(bytes).u32(at) | FileNameValue::directoryAttribute, at);
         });
         return Expected{{"/fault/a: Ordner-Kennzeichen widersprüchlich"}, {}};
     }},
    {"indexOutOfOrder", false, [](ImageEditor& e) {
         // The order becomes b, a, c. a is reported for coming after b, while c is in order again
         // after a.
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) { swapWithNext(bytes, entry); });
         return Expected{{"Ordner /fault/: falsche Reihenfolge bei \u201Ea\u201C"}, {}};
     }},
    {"dosNameOutOfOrderIsNotReported", false, [](ImageEditor& e) {
         // The order becomes b, a (DOS), c: the same misplaced a as in the case before, now exempt
         // through its name space.
         e.editIndexEntry(e.record("/fault"), "a",
                          [](Bytes& bytes, std::size_t entry) { swapWithNext(bytes, entry, DosName::second); });
         return Expected{};
     }},
    {"nameAfterDosNameIsComparedWithIt", false, [](ImageEditor& e) {
         // a, c (DOS), b: c is not reported, b is, for coming after c.
         e.editIndexEntry(e.record("/fault"), "b",
                          [](Bytes& bytes, std::size_t entry) { swapWithNext(bytes, entry, DosName::first); });
         return Expected{{"Ordner /fault/: falsche Reihenfolge bei \u201Eb\u201C"}, {}};
     }},
    {"sizeMismatchIsNote", false, [](ImageEditor& e) {
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             // The file has 120 bytes. Only the size copied into the entry changes, so the two
             // disagree.
             setU64(bytes, 100, entry + IndexEntryField::key + FileNameValue::dataSizeAt);
         });
         return Expected{{}, {"/fault/a: Größe im Ordner 100, in der Datei 120"}};
     }},
    {"sizeMismatchStrict", true, [](ImageEditor& e) {
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             setU64(bytes, 100, entry + IndexEntryField::key + FileNameValue::dataSizeAt);
         });
         // The same damage and the same text as in the case before, but strict sizes move it from
         // the notes to the problems.
         return Expected{{"/fault/a: Größe im Ordner 100, in der Datei 120"}, {}};
     }},
    {"entryTimeBehindItsFileIsNote", false, [](ImageEditor& e) {
         // A cut after the record took its new times, before its entry did.
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             std::size_t at = entry + IndexEntryField::key + FileNameValue::modifiedAt;
             // NTFS counts time in steps of 100 ns, so 10,000,000 steps put the entry one second
             // behind its file.
             setU64(bytes, ByteView(bytes).u64(at) - 10'000'000, at);
         });
         return Expected{{}, {"/fault/a: Zeiten im Ordner älter als in der Datei"}};
     }},
    {"directoryEntryTimeBehindIsNotNoted", true, [](ImageEditor& e) {
         // A directory's entry in its parent catches up with its times only
         // when the engine catches entries up.
         e.editFileNames(e.record("/fault"), [](Bytes& bytes, std::size_t value) {
             std::size_t at = value + FileNameValue::changedAt;
             // Moves the time in the directory's own record one second ahead instead of touching
             // the entry, which leaves the entry behind. Strict sizes are on to show that they do
             // not bring up a text either.
             setU64(bytes, ByteView(bytes).u64(at) + 10'000'000, at);
         });
         return Expected{};
     }},
    {"entryTimeAheadOfItsFileIsNotNoted", false, [](ImageEditor& e) {
         // Windows updates entries before the names their records keep.
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             std::size_t at = entry + IndexEntryField::key + FileNameValue::accessedAt;
             setU64(bytes, ByteView(bytes).u64(at) + 10'000'000, at);
         });
         return Expected{};
     }},
    {"unreachableRecord", false, [](ImageEditor& e) {
         std::uint64_t other = e.record("/fault/other");
         // The last entry turned into the end entry drops it from the index.
         e.editIndexEntry(e.record("/fault"), "other", [](Bytes& bytes, std::size_t entry) {
             std::size_t at = entry + IndexEntryField::flags;
             // A walk through the index stops at the first entry with this flag, so the real end
             // entry behind it is no longer reached. other sorts last in /fault, hence no further
             // name is lost.
             setU16(bytes, ByteView(bytes).u16(at) | indexEntryIsEnd, at);
         });
         return Expected{{"MFT-Eintrag " + n(other) + " ist belegt, steht aber in keinem Ordner"}, {}};
     }},
    {"unreadableRecordInUse", false, [](ImageEditor& e) {
         std::uint64_t free = freeRecord(e);
         e.setMFTBitmapBit(free, true);
         // Breaks the FILE signature in the stored bytes. The bit set before makes the record
         // count as in use, so that its being unreadable matters.
         e.editRawRecord(free, [](Bytes& bytes) { bytes[0] = 'X'; });
         return Expected{
             {"MFT-Eintrag " + n(free) + ": nicht lesbar (Beschädigte Struktur: Kennung FILE fehlt)"}, {}};
     }},
    {"unreadableRecordFree", false, [](ImageEditor& e) {
         // The same broken signature, but the bitmap bit stays clear: an unreadable record that is
         // marked free is no fault.
         e.editRawRecord(freeRecord(e), [](Bytes& bytes) { bytes[0] = 'X'; });
         return Expected{};
     }},
    {"tornRecordInUse", false, [](ImageEditor& e) {
         std::uint64_t c = e.record("/fault/c");
         // Bytes 510 and 511 end the first 512-byte sector and hold its fixup check value. The XOR
         // surely changes it, so the sector looks torn. The edit must be raw, because editRecord
         // would write matching values again.
         e.editRawRecord(c, [](Bytes& bytes) { bytes[510] ^= 0xFF; });
         // One damage gives two texts: the record cannot be read, and the entry that leads to it
         // is then treated as pointing at a free record.
         return Expected{{"MFT-Eintrag " + n(c) +
                              ": nicht lesbar (Beschädigte Struktur: Block unvollständig geschrieben (Fixup 1))",
                          "/fault/c: zeigt auf freien MFT-Eintrag " + n(c)},
                         {}};
     }},
    {"allocatedSizeMismatch", false, [](ImageEditor& e) {
         std::uint64_t data = e.record("/fault/data");
         // Four clusters, 16384 bytes, are stated as allocated while the runs cover three. The
         // data size stays at 12288 and so still agrees with the directory entry.
         e.setData(data, e.dataRuns(data), 4 * 4096, 3 * 4096, 3 * 4096);
         return Expected{{"MFT-Eintrag " + n(data) + ", Attribut 80: belegte Größe 16384 passt nicht zu 3 Clustern"},
                         {}};
     }},
    {"extensionRecordFirstExtentIsNotSized", false, [](ImageEditor& e) {
         // In an extension record the extent at VCN 0 may be followed by
         // others elsewhere: its runs need not cover the allocated size. That
         // no list names the record is what is wrong.
         std::uint64_t data = e.record("/fault/data"), other = e.record("/fault/other");
         // The same wrong allocated size as in allocatedSizeMismatch; that its text is absent
         // below is what this case shows.
         e.setData(data, e.dataRuns(data), 4 * 4096, 3 * 4096, 3 * 4096);
         // A base reference other than 0 makes the record an extension of that base, here of
         // /fault/other, which has no attribute list naming it.
         e.editRecord(data, [&](Bytes& bytes) { setU64(bytes, other, RecordField::baseReference); });
         return Expected{{"MFT-Eintrag " + n(data) + ": Erweiterungseintrag von MFT-Eintrag " + n(other) +
                          ", den dessen Attributliste nicht nennt"},
                         {}};
     }},
    {"sizesContradict", false, [](ImageEditor& e) {
         std::uint64_t data = e.record("/fault/data");
         // The initialized size of 12288 exceeds the data size of 12000, which is the
         // contradiction. The entry still says 12288, so the changed data size adds a note as
         // well.
         e.setData(data, e.dataRuns(data), 3 * 4096, 12000, 3 * 4096);
         return Expected{{"MFT-Eintrag " + n(data) + ", Attribut 80: Größenangaben widersprüchlich"},
                         {"/fault/data: Größe im Ordner 12288, in der Datei 12000"}};
     }},
    {"sparseSizesStillOrdered", false, [](ImageEditor& e) {
         // The sparse flag exempts the cluster count, never the order of the sizes.
         std::uint64_t data = e.record("/fault/data");
         // Eight clusters allocated against three in the runs is accepted for a sparse stream, but
         // the initialized size of 16384 exceeds the data size of 12288. The data size still
         // equals the one in the entry, so there is no note.
         e.setData(data, e.dataRuns(data), 8 * 4096, 3 * 4096, 4 * 4096, 0x8000);
         return Expected{{"MFT-Eintrag " + n(data) + ", Attribut 80: Größenangaben widersprüchlich"}, {}};
     }},
    {"runEndsOnLastCluster", false, [](ImageEditor& e) {
         std::uint64_t data = e.record("/fault/data");
         // The run ends exactly at the cluster count and is therefore still valid. Some of these
         // last clusters may already be marked used, so the loop expects a text only for those
         // whose bit is clear.
         std::uint64_t last = e.volume().totalClusters() - 3;
         Texts problems;
         for (std::uint64_t c = last; c < last + 3; ++c)
             if (!e.clusterBit(c))
                 problems.push_back("Cluster " + n(c) + " wird benutzt, ist aber als frei markiert");
         e.setData(data, {{0, last, 3}}, 3 * 4096, 3 * 4096, 3 * 4096);
         // setData leaves $Bitmap alone, so the three clusters that the file had before stay
         // marked without an owner.
         problems.push_back(lost(3));
         return Expected{problems, {}};
     }},
    {"runPastVolumeEnd", false, [](ImageEditor& e) {
         std::uint64_t data = e.record("/fault/data");
         // One cluster later than in the case before: two clusters lie inside the volume and one
         // behind its end. A single text covers the run, with nothing about the two inside.
         e.setData(data, {{0, e.volume().totalClusters() - 2, 3}}, 3 * 4096, 3 * 4096, 3 * 4096);
         return Expected{{"MFT-Eintrag " + n(data) + ": Bereich hinter dem Laufwerksende", lost(3)}, {}};
     }},
    {"runWrapsAround", false, [](ImageEditor& e) {
         // 2^62 + 3 × 2^62 clusters: LCN + length wraps to 0 in 64 bits.
         std::uint64_t data = e.record("/fault/data");
         Bytes pairs{0x88, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x40};
         // A plain test of LCN + length against the volume's end would see 0 and accept the run.
         // The pairs are given as bytes, so the length reaches the check as written:
         // 13835058055282163712 is 3 × 2^62, set against the 12288 bytes of three clusters.
         e.setDataMappingPairs(data, pairs, 3 * 4096, 3 * 4096, 3 * 4096);
         return Expected{{"MFT-Eintrag " + n(data) + ": Bereich hinter dem Laufwerksende",
                          "MFT-Eintrag " + n(data) +
                              ", Attribut 80: belegte Größe 12288 passt nicht zu 13835058055282163712 Clustern",
                          lost(3)},
                         {}};
     }},
};

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, GivesExactlyItsTexts)
{
    // Must come first, since the next steps may have to build the volume with mkntfs and ntfs-3g.
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    Expected expected;
    {
        // The inner block destroys the editor, and with it its hold on the writable device, before
        // the check opens the image again.
        ImageEditor editor(image);
        expected = GetParam().damage(editor);
    }
    CheckResult result = checkImage(image, GetParam().strictSizes);
    EXPECT_EQ(result.problems, expected.problems);
    EXPECT_EQ(result.notes, expected.notes);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(faultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });
} // namespace
