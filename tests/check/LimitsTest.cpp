// The counts, the 200-text caps, the failures that end a check, and volumes
// whose sizes and run lists are built to make a checker run away.
#include <gtest/gtest.h>

#include <set>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/MFTRecord.h"
#include "tests/check/FaultVolume.h"
#include "tests/check/ImageEditor.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Builds volumes whose correct findings can be computed beforehand and compares them with what
// checkImage returns or throws. The expected texts are made from record and cluster numbers read
// through the ImageEditor before or during the damage, and the editor's block is closed before the
// check. Three groups follow: exact counts and the cap on texts, damage that ends the check with
// an NTFSError, and sizes or run lists that claim far more than the image holds.
std::string n(std::uint64_t value) { return std::to_string(value); }

// Derives the used clusters from the volume's free space, as a second source for the count the
// check gets by walking the runs. freeBytes is in bytes and must be divided first: 1000 clusters
// of 4096 bytes with 1,536,000 bytes free give 1000 - 375 = 625.
std::uint64_t usedByBitmap(const std::filesystem::path& image)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    return volume.totalClusters() - volume.freeBytes() / std::uint64_t(volume.clusterSize());
}

TEST(CheckCounts, CleanVolumeCountsWhatIsThere)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    CheckResult result = checkImage(faultVolume());
    EXPECT_EQ(result.problems, std::vector<std::string>{});
    EXPECT_EQ(result.notes, std::vector<std::string>{});
    // mkntfs's 13 system files (three of them in $Extend) and our 8.
    EXPECT_EQ(result.files, 21);
    EXPECT_EQ(result.directories, 4);
    // Equality here together with 0 unreferenced clusters means that the clusters reached through
    // runs and those marked in the bitmap are equally many.
    EXPECT_EQ(result.usedClusters, usedByBitmap(faultVolume()));
    EXPECT_EQ(result.unreferencedClusters, 0u);
}

TEST(CheckCounts, CapsAtTwoHundredTextsWithExactCounts)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const CheckResult clean = checkImage(faultVolume());
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    std::vector<std::string> expected;
    {
        ImageEditor editor(image);
        std::vector<std::uint64_t> records{editor.record("/cap/1"), editor.record("/cap/2"), editor.record("/cap/3")};
        // A shared cluster is reported for the record that claims it second. Sorted, the lowest
        // number is the first owner, and the texts for the other two come in record order.
        std::sort(records.begin(), records.end());
        RunList shared = editor.dataRuns(records[0]);
        // Each file has 100 clusters, so two files laid over the first one's runs give 2 * 100 =
        // 200 texts, exactly the cap.
        const std::uint64_t size = 100 * faultVolumeClusterSize;
        for (std::uint64_t record : {records[1], records[2]})
            editor.setData(record, shared, size, size, size);
        for (std::uint64_t record : {records[1], records[2]})
            for (const ::Run& run : shared)
                for (std::uint64_t c = *run.lcn; c < *run.lcn + run.length; ++c)
                    expected.push_back("Cluster " + n(c) + " doppelt belegt (Eintrag " + n(record) + ")");
        // Faults of the later passes, all past the cap.
        editor.setClusterBit(*editor.dataRuns(editor.record("/fault/data"))[0].lcn, false);
        // Marks the entry as the end of its index node, so the listing of /fault stops there and
        // one file is no longer counted.
        editor.editIndexEntry(editor.record("/fault"), "other", [](Bytes& bytes, std::size_t entry) {
            setU16(bytes, ByteView(bytes).u16(entry + IndexEntryField::flags) | indexEntryIsEnd,
                   entry + IndexEntryField::flags);
        });
    }
    // Guards the arithmetic above: with other file sizes the cap would not be reached, and the
    // later faults would show up in the list.
    ASSERT_EQ(expected.size(), 200u);

    CheckResult result = checkImage(image);
    // The list ends with the shared clusters, so the faults of the later passes are dropped from
    // the texts. The counts below must be right all the same.
    EXPECT_EQ(result.problems, expected);
    EXPECT_EQ(result.files, clean.files - 1);
    EXPECT_EQ(result.directories, clean.directories);
    // The 200 clusters the two files had before belong to no record now. A shared cluster counts
    // once, so the used count falls by 200, while the old clusters stay marked in $Bitmap and
    // become the 200 unreferenced ones.
    EXPECT_EQ(result.usedClusters, clean.usedClusters - 200);
    EXPECT_EQ(result.unreferencedClusters, 200u);
}

TEST(CheckCounts, RootThatCannotBeListedLeavesEveryRecordUnreachable)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    // The root's own error comes first, then the unreachable records in ascending number; the
    // final comparison depends on this order.
    std::vector<std::string> expected{"Ordner /: Beschädigte Struktur: Kennung INDX fehlt"};
    {
        ImageEditor editor(image);
        NTFSVolume& view = editor.volume();
        // Starts at 24 because the check is expected to say nothing about the lower, reserved
        // records; the exact comparison below would fail otherwise.
        for (std::uint64_t number = 24; number < view.mftRecordCount(); ++number) {
            // A record slot that cannot be read is no record in use and gives no text here, so the
            // error is swallowed and the loop goes on.
            try {
                MFTRecord record = view.readRecord(number);
                // Extension records are left out: they never stand in a directory themselves, only
                // their base record does.
                if (record.inUse() && record.baseRecord == 0)
                    expected.push_back("MFT-Eintrag " + n(number) + " ist belegt, steht aber in keinem Ordner");
            } catch (const NTFSError&) {
            }
        }
        // The root's index blocks are the $INDEX_ALLOCATION stream named $I30. Overwriting the
        // first byte of its first cluster destroys the INDX signature, so the block is refused
        // before any entry is read.
        std::optional<AttrStream> blocks =
            view.stream(view.allAttributes(view.readRecord(NTFSVolume::rootRecord)), AttrType::indexAllocation, "$I30");
        ASSERT_TRUE(blocks);
        Bytes broken{'X'};
        view.device().write(broken, *blocks->runs.at(0).lcn * std::uint64_t(view.clusterSize()));
    }
    CheckResult result = checkImage(image);
    EXPECT_EQ(result.problems, expected);
    // The root itself is still counted as a directory, although nothing below it can be reached.
    EXPECT_EQ(result.directories, 1);
    EXPECT_EQ(result.files, 0);
}

// One damage after which the check must throw instead of returning a result. The function gets the
// image path as well as the editor, since shortening the file is done on the path.
struct EndingCase {
    const char* name;
    void (*damage)(ImageEditor&, const std::filesystem::path& image);
    NTFSError::Kind kind;
    const char* text; // empty: any
};

// googletest finds this by argument lookup and prints the name; without it a failure would show
// the struct as raw bytes.
void PrintTo(const EndingCase& ending, std::ostream* out) { *out << ending.name; }

const EndingCase endingCases[] = {
    {"mftWithoutBitmap",
     [](ImageEditor& e, const std::filesystem::path&) {
         // Gives the $BITMAP attribute of record 0 another type code. The record stays well
         // formed, so the check fails for the missing bitmap and not for a broken record.
         e.editRecord(SystemRecord::mft, [](Bytes& bytes) {
             for (const RawAttr& raw : rawAttributes(bytes).attributes)
                 if (raw.type == AttrType::bitmap)
                     setU32(bytes, 0xC0, std::size_t(raw.offset));
         });
     },
     NTFSError::Kind::corrupt, "$MFT ohne Belegungskarte"},
    {"upcaseTooSmall",
     [](ImageEditor& e, const std::filesystem::path&) {
         // The table needs 65,536 characters of two bytes, 131,072 bytes. 131,070 is one character
         // short.
         e.setData(SystemRecord::upcase, e.dataRuns(SystemRecord::upcase), 131072, 131070, 131070);
     },
     NTFSError::Kind::corrupt, "$UpCase zu klein"},
    {"rootIsNoDirectory",
     [](ImageEditor& e, const std::filesystem::path&) { e.setRecordFlags(NTFSVolume::rootRecord, 0x0001); },
     NTFSError::Kind::notFound, "Eintrag 5 ist kein Ordner"},
    {"volumeLongerThanDevice",
     [](ImageEditor&, const std::filesystem::path& image) {
         // The boot sector still states the full size, so clusters in the second half lie past the
         // end of the file.
         std::filesystem::resize_file(image, std::filesystem::file_size(image) / 2);
     },
     NTFSError::Kind::io, ""},
    {"moreClustersThanNTFSHas",
     [](ImageEditor& e, const std::filesystem::path&) {
         Bytes boot = e.volume().device().read(0, 512);
         // Offset 40 of the boot sector holds the volume's length in sectors. One cluster more
         // than 2^32 is written: at 8 sectors per cluster that is 34,359,738,376 sectors.
         setU64(boot, ((std::uint64_t(1) << 32) + 1) * (faultVolumeClusterSize / 512), 40);
         e.volume().device().write(boot, 0);
     },
     NTFSError::Kind::unsupported, "Laufwerk mit mehr als 4294967296 Clustern"},
};

class CheckEndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(CheckEndingTest, EndsWithTheError)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        ImageEditor editor(image);
        // The damage is done while the editor is alive; checkImage then opens the volume afresh
        // and meets the changed structures.
        GetParam().damage(editor, image);
    }
    try {
        checkImage(image);
        // Reached only if checkImage returns, which would mean that the damage was overlooked.
        FAIL() << "the check ran";
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        if (*GetParam().text) {
            EXPECT_EQ(error.text(), GetParam().text);
        }
    }
}

// Uses the case name as the test name; googletest accepts only letters, digits and underscores
// there, and each name once.
INSTANTIATE_TEST_SUITE_P(Endings, CheckEndingTest, testing::ValuesIn(endingCases),
                         [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(CheckHostile, SizesFromDiskDoNotDriveTheWork)
{
    // A $MFT and a $Bitmap claiming 2^60 bytes: only what the runs map is
    // looked at, and each shows as the contradiction it is.
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    const std::uint64_t huge = std::uint64_t(1) << 60;
    {
        ImageEditor editor(image);
        for (std::uint64_t record : {SystemRecord::mft, SystemRecord::bitmap}) {
            AttrStream stream = editor.volume().dataStream(record);
            // The allocated size is summed from the runs and stays true, so the huge data size is
            // the one figure that contradicts the others.
            std::uint64_t allocated = 0;
            for (const ::Run& run : stream.runs)
                allocated += run.length * faultVolumeClusterSize;
            editor.setData(record, stream.runs, allocated, huge, stream.initializedSize);
        }
    }
    CheckResult result = checkImage(image);
    EXPECT_EQ(result.problems, (std::vector<std::string>{"MFT-Eintrag 0, Attribut 80: Größenangaben widersprüchlich",
                                                         "MFT-Eintrag 6, Attribut 80: Größenangaben widersprüchlich"}));
    // The same count as on the clean volume: the false size neither hides records nor adds any.
    EXPECT_EQ(result.files, 21);
}

TEST(CheckHostile, RepeatedMFTRunsAddNoRecords)
{
    // The $MFT's runs twice over, with a size to match: the second copy maps
    // the same records again and is not walked.
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    std::vector<std::string> expected;
    {
        ImageEditor editor(image);
        AttrStream mft = editor.volume().dataStream(SystemRecord::mft);
        RunList twice = mft.runs;
        std::uint64_t clusters = 0;
        for (const ::Run& run : mft.runs) {
            // Shifts each repeated run behind the end of the original list, so the VCNs go on
            // without a gap. A single run of 16 clusters at VCN 0 is followed by its copy at VCN
            // 16, with the same LCN.
            twice.push_back({run.vcn + mft.runs.back().vcn + mft.runs.back().length, run.lcn, run.length});
            clusters += run.length;
            for (std::uint64_t c = *run.lcn; c < *run.lcn + run.length; ++c)
                expected.push_back("Cluster " + n(c) + " doppelt belegt (Eintrag 0)");
        }
        // Doubling the allocated and data sizes keeps them in step with the doubled runs, so no
        // size contradiction joins the expected texts. The exact comparison also needs the $MFT to
        // have no more clusters than the cap allows texts.
        const std::uint64_t size = 2 * clusters * faultVolumeClusterSize;
        editor.setData(SystemRecord::mft, twice, size, size, mft.initializedSize);
    }
    CheckResult result = checkImage(image);
    EXPECT_EQ(result.problems, expected);
    EXPECT_EQ(result.files, 21);
}

TEST(CheckHostile, RunsClaimingTheWholeVolumeOverAndOver)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    std::uint64_t totalClusters = 0, record = 0;
    {
        ImageEditor editor(image);
        record = editor.record("/fault/data");
        totalClusters = editor.volume().totalClusters();
        RunList runs;
        // Run i starts at VCN i * totalClusters and maps the whole volume from cluster 0 again:
        // valid in its VCNs, but claiming each cluster 120 times.
        for (std::uint64_t i = 0; i < 120; ++i)
            runs.push_back({i * totalClusters, 0, totalClusters});
        std::uint64_t size = 120 * totalClusters * faultVolumeClusterSize;
        editor.setData(record, runs, size, 3 * faultVolumeClusterSize, 3 * faultVolumeClusterSize);
    }
    CheckResult result = checkImage(image);
    // Asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(result.problems.size(), CheckResult::maxTexts);
    EXPECT_EQ(result.problems[0], "Cluster 0 doppelt belegt (Eintrag " + n(record) + ")");
    // A cluster is counted once however often it is claimed, so the count stops at the size of the
    // volume.
    EXPECT_EQ(result.usedClusters, totalClusters);
    EXPECT_EQ(result.unreferencedClusters, 0u);
}
} // namespace
