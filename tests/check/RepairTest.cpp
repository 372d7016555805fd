// kelmscan repair on copies of the fault volume damaged one way each: what
// has one safe answer is mended so that our checker and the peers find
// nothing and every file reads as before; anything else leaves the image
// byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/IndexEntry.h"
#include "tests/check/FaultVolume.h"
#include "tests/check/ImageEditor.h"
#include "tests/fixtures/RunCommand.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
ProgramRun kelmscan(const std::vector<std::string>& words)
{
    return runProgram(KELMSCAN, words);
}

// sha256sum prints 64 hex digits and then the path; only the digits are kept, so that hashes
// compare by content alone.
std::string sha256Of(const std::filesystem::path& image)
{
    return runCommand("sha256sum " + shellQuoted(image.string())).output.substr(0, 64);
}

// Every file the engine can read, by path, with its content.
using Contents = std::map<std::string, Bytes>;

// Walks down from directory and adds each file under its full path, such as /fault/a. Records
// below 24 are reserved for NTFS itself and are skipped, as are entries whose record is not in
// use. Directories get no key of their own. An NTFSError drops just the entry it came from: a
// subdirectory that cannot be listed is caught one level up, and its siblings are still read. Only
// a failure to list the starting directory reaches the caller.
void readTree(NTFSVolume& volume, std::uint64_t directory, const std::string& path, Contents& contents)
{
    for (const DirEntry& entry : volume.list(directory, false)) {
        if (entry.name == "." || entry.recordNumber < 24)
            continue;
        const std::string child = path + "/" + entry.name;
        try {
            if (!volume.readRecord(entry.recordNumber).inUse())
                continue;
            if (entry.isDirectory)
                readTree(volume, entry.recordNumber, child, contents);
            else
                contents[child] = volume.read(volume.dataStream(entry.recordNumber), 0);
        } catch (const NTFSError&) {
        }
    }
}

Contents readableFiles(const std::filesystem::path& image)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    Contents contents;
    readTree(volume, NTFSVolume::rootRecord, "", contents);
    return contents;
}

// A cluster no record claims and $Bitmap marks free.
std::uint64_t freeCluster(ImageEditor& editor)
{
    // Searches downwards from the middle of the volume and goes by the bitmap alone, so a bit set
    // by an earlier damage is passed over.
    for (std::uint64_t cluster = editor.volume().totalClusters() / 2; cluster > 0; --cluster)
        if (!editor.clusterBit(cluster))
            return cluster;
    throw std::runtime_error("no free cluster");
}

// One way to damage an image. The name also becomes part of the test's name, so it must be unique
// within its table and hold only letters, digits and underscores.
struct RepairCase {
    const char* name;
    std::function<void(ImageEditor&)> damage;
};

// GoogleTest finds this by overload and prints the case by name instead of dumping the bytes of
// the struct.
void PrintTo(const RepairCase& repair, std::ostream* out) { *out << repair.name; }

const RepairCase repairable[] = {
    {"lostClusters", [](ImageEditor& e) {
         std::uint64_t cluster = freeCluster(e);
         // Marks every second cluster: from 1000 it would be 980, 982 and so on up to 1000, eleven
         // separate bits rather than one run.
         for (std::uint64_t c = cluster - 20; c <= cluster; c += 2)
             e.setClusterBit(c, true);
     }},
    {"clustersOfAFileMarkedAgainAfterItsRemoval", [](ImageEditor& e) {
         // What a cut leaves when a record was written free before its clusters went.
         std::uint64_t other = e.record("/fault/other");
         // The runs have to be read before setData empties the file, as afterwards nothing tells
         // where its clusters were. Each run must have an lcn, so the file may not be sparse.
         RunList runs = e.dataRuns(other);
         e.setData(other, {}, 0, 0, 0);
         for (const Run& run : runs)
             for (std::uint64_t c = *run.lcn; c < *run.lcn + run.length; ++c)
                 e.setClusterBit(c, true);
     }},
    {"entryPointsAtFreeRecord", [](ImageEditor& e) {
         // A cut during remove after the record was written free.
         std::uint64_t b = e.record("/fault/b");
         // Record and bitmap both say free, so they agree with each other and only the directory
         // entry is left wrong.
         e.setRecordFlags(b, 0);
         e.setMFTBitmapBit(b, false);
     }},
    {"entryPointsAtReusedRecord", [](ImageEditor& e) {
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             // The reference packs a record number and a sequence number. Only the sequence goes
             // up, so the entry still names the right slot but no longer matches the use the
             // record is in.
             FileReference reference = FileReference::unpack(ByteView(bytes).u64(entry + IndexEntryField::reference));
             ++reference.sequence;
             setU64(bytes, reference.pack(), entry + IndexEntryField::reference);
         });
     }},
    {"freeRecordMarkedInUse", [](ImageEditor& e) {
         // A cut during create after the slot was taken.
         for (std::uint64_t number = 24; number < e.volume().mftRecordCount(); ++number)
             if (!e.mftBitmapBit(number) && !e.volume().readRecord(number).inUse()) {
                 // Only the bitmap bit changes; the record still says that it is not in use. One
                 // slot is enough. Were none free, the image would stay undamaged and the test
                 // would stop at its check that the damage shows.
                 e.setMFTBitmapBit(number, true);
                 break;
             }
     }},
    {"fileInNoDirectory", [](ImageEditor& e) {
         // A cut during create before the entry went out.
         e.editIndexEntry(e.record("/fault"), "other", [](Bytes& bytes, std::size_t entry) {
             // With the end flag set, a walk through the index node stops at this entry and never
             // returns its name, while the file's record stays in use. The flag is ORed in so that
             // the entry's other flags survive.
             std::size_t at = entry + IndexEntryField::flags;
             setU16(bytes, ByteView(bytes).u16(at) | indexEntryIsEnd, at);
         });
     }},
    {"emptyFileInNoDirectory", [](ImageEditor& e) {
         std::uint64_t other = e.record("/fault/other");
         // Emptied first, so that the record that loses its entry has no content to save, unlike
         // in the case above.
         e.setData(other, {}, 0, 0, 0);
         e.editIndexEntry(e.record("/fault"), "other", [](Bytes& bytes, std::size_t entry) {
             std::size_t at = entry + IndexEntryField::flags;
             setU16(bytes, ByteView(bytes).u16(at) | indexEntryIsEnd, at);
         });
     }},
    {"mirrorBehindItsRecords", [](ImageEditor& e) {
         // A cut between the write of record 3 and that of its copy.
         e.editMirrorCopy(3, [](Bytes& bytes) { bytes[8] ^= 0x01; });
     }},
    {"firstRecordsTorn", [](ImageEditor& e) {
         // Torn writes of $MFT and $Volume: both read from their copies.
         e.editRawRecord(0, [](Bytes& bytes) { bytes[510] ^= 0xFF; });
         e.editRawRecord(3, [](Bytes& bytes) { bytes[510] ^= 0xFF; });
     }},
    {"entrySizeBehindItsFile", [](ImageEditor& e) {
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             // The key of an index entry carries its own copy of the file's size. Only that copy
             // is set to 100; the size in the file's record stays as it is.
             setU64(bytes, 100, entry + IndexEntryField::key + FileNameValue::dataSizeAt);
         });
     }},
    {"entryTimesBehindItsFile", [](ImageEditor& e) {
         e.editIndexEntry(e.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
             std::size_t at = entry + IndexEntryField::key + FileNameValue::modifiedAt;
             // NTFS counts time in steps of 100 ns, so 10,000,000 steps put the entry one second
             // behind.
             setU64(bytes, ByteView(bytes).u64(at) - 10'000'000, at);
         });
     }},
};

const RepairCase unrepairable[] = {
    {"twoRecordsClaimOneCluster", [](ImageEditor& e) {
         std::uint64_t data = e.record("/fault/data"), other = e.record("/fault/other");
         RunList runs = e.dataRuns(other);
         // The first cluster of other now points at the first cluster of data, while the next two
         // stay its own. With data at 500 and other at 700, other would read clusters 500, 701 and
         // 702. This needs a first run of at least three clusters in other. Nothing on the volume
         // tells which file cluster 500 belongs to.
         e.setData(other, {{0, *e.dataRuns(data).at(0).lcn, 1}, {1, *runs[0].lcn + 1, 2}}, 3 * 4096, 3 * 4096,
                   3 * 4096);
     }},
    {"usedClusterMarkedFree", [](ImageEditor& e) {
         // Only the bitmap changes: the record of data still claims the cluster, which could now
         // be given to another file.
         e.setClusterBit(*e.dataRuns(e.record("/fault/data")).at(0).lcn, false);
     }},
    {"unreadableRecordInUse", [](ImageEditor& e) {
         // Lost clusters beside a record that cannot be read may be its own.
         std::uint64_t c = e.record("/fault/c");
         e.editRawRecord(c, [](Bytes& bytes) { bytes[510] ^= 0xFF; });
         // Taken by its bitmap bit, which was clear until now, so this cluster is not one of those
         // c already held.
         std::uint64_t cluster = freeCluster(e);
         e.setClusterBit(cluster, true);
     }},
};

class Repairable : public testing::TestWithParam<RepairCase> {};

// Damages a copy, records what can still be read, repairs, and then asks our own check, ntfsfix
// and ntfsresize in turn before comparing the files. The exit statuses follow fsck: 0 for no
// errors, 1 for errors corrected, 4 for errors left.
TEST_P(Repairable, LeavesOurCheckAndThePeersCleanAndEveryFileAsItWas)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-repair");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        // The inner scope ends the editor before anything else opens the image.
        ImageEditor editor(image);
        GetParam().damage(editor);
    }
    CheckResult damaged = checkImage(image);
    // Some damage is reported only as a note, so either list will do. If both were empty, the rest
    // of the test would prove nothing about the repair.
    ASSERT_FALSE(damaged.problems.empty() && damaged.notes.empty());
    // Read after the damage, so the baseline is what the engine still reaches through the
    // directories of the damaged image.
    const Contents before = readableFiles(image);

    ProgramRun repair = kelmscan({"repair", image.string()});
    EXPECT_EQ(repair.status, 1) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("REPARIERT: "), std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find("Reparatur abgeschlossen; keine Fehler mehr."), std::string::npos) << repair.out;

    ProgramRun check = kelmscan({"check", image.string()});
    EXPECT_EQ(check.status, 0) << check.out;
    // Status 0 alone is not enough here: the check may not print a note either.
    EXPECT_EQ(check.out.find("Hinweis: "), std::string::npos) << check.out;
    // With -n ntfsfix writes nothing, so the image stays as the repair left it. Its output is
    // searched for FAILED in addition to the exit status, with stderr merged in.
    CommandResult fix = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(fix.exitStatus, 0) << fix.output;
    EXPECT_EQ(fix.output.find("FAILED"), std::string::npos) << fix.output;
    // --info only reports and changes nothing; --force goes on even if the volume is marked for a
    // consistency check.
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;

    // Each file at its path, or, when no directory listed it, kept under /Gefundenes.
    const Contents after = readableFiles(image);
    for (const auto& [path, content] : before) {
        auto found = after.find(path);
        // A file whose entry was dropped has lost its path, so it is looked for by content among
        // the recovered ones. rfind with position 0 tests whether the path starts with the prefix.
        if (found == after.end())
            found = std::find_if(after.begin(), after.end(), [&](const auto& item) {
                return item.first.rfind("/Gefundenes/found.", 0) == 0 && item.second == content;
            });
        ASSERT_NE(found, after.end()) << path;
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the whole content
        // of both files.
        EXPECT_TRUE(found->second == content) << path;
    }

    // A second repair finds nothing to do.
    ProgramRun again = kelmscan({"repair", image.string()});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("Keine Fehler gefunden; nichts wurde verändert."), std::string::npos) << again.out;
}

// The name function replaces the default index, giving for example
// Damage/Repairable.LeavesOurCheckAndThePeersCleanAndEveryFileAsItWas/lostClusters.
INSTANTIATE_TEST_SUITE_P(Damage, Repairable, testing::ValuesIn(repairable),
                         [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

class Unrepairable : public testing::TestWithParam<RepairCase> {};

TEST_P(Unrepairable, ChangesNothingAndSaysSo)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-repair");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        ImageEditor editor(image);
        GetParam().damage(editor);
    }
    // Hashed after the damage and before the repair, so that the last line catches even one byte
    // written by a repair that gives up.
    const std::string before = sha256Of(image);
    ProgramRun repair = kelmscan({"repair", image.string()});
    // The tool has to fail openly: status 4, at least one problem marked as not repairable, and no
    // line claiming a repair.
    EXPECT_EQ(repair.status, 4) << repair.out << repair.err;
    EXPECT_NE(repair.out.find(" (nicht automatisch reparierbar)\n"), std::string::npos) << repair.out;
    EXPECT_EQ(repair.out.find("REPARIERT: "), std::string::npos) << repair.out;
    EXPECT_EQ(sha256Of(image), before);
}

INSTANTIATE_TEST_SUITE_P(Damage, Unrepairable, testing::ValuesIn(unrepairable),
                         [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

// The mark our driver leaves when a session of it ends without an unmount
// goes with the repair, once nothing else is left.
TEST(RepairDriverMark, GoesOnceNothingElseIsLeft)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-repair");
    std::filesystem::path image = copyOfFaultVolume(directory / "marked.img");
    {
        ImageEditor editor(image);
        // Gives the repair one real error beside the mark, so the test covers both going in the
        // same run.
        editor.setClusterBit(freeCluster(editor), true);
    }
    {
        // Opened for writing, and closed at the end of the scope with no unmount step, so the mark
        // stays on disk. The mark has to be asked for before the first write, since it goes out
        // with that write.
        NTFSVolume volume(std::make_shared<FileDevice>(image.string(), true));
        volume.prepareForWriting();
        volume.markDriverUseAtFirstWrite();
        // The first write, and the mark ahead of it; then the flags as they were.
        volume.setMarkedDirty(true);
        volume.setMarkedDirty(false);
    }
    // A new volume on a new device reads the mark back from the image. Without it there, its
    // removal could not be tested.
    ASSERT_TRUE(NTFSVolume(std::make_shared<FileDevice>(image.string(), false)).driverMarkOnDisk());

    ProgramRun repair = kelmscan({"repair", image.string()});
    EXPECT_EQ(repair.status, 1) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("REPARIERT: 1 Cluster ohne Eintrag freigegeben\n"), std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find("REPARIERT: Kennzeichen des Treibers „nicht sauber ausgehängt“ gelöscht\n"),
              std::string::npos)
        << repair.out;
    EXPECT_FALSE(NTFSVolume(std::make_shared<FileDevice>(image.string(), false)).driverMarkOnDisk());
    CommandResult fix = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(fix.exitStatus, 0) << fix.output;
}

// fsck.brelvaro repairs with -y, -a and -p; -n, also beside them, only checks.
TEST(RepairThroughFsck, FlagsThatAskForRepairRepairAndMinusNChecks)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    struct Case {
        std::vector<std::string> flags;
        int exitStatus;
    };
    // With -n beside -y the check wins, and no flag at all also means check only. Both must end in
    // 4, since the lost cluster is still there.
    const Case cases[] = {{{"-y"}, 1}, {{"-a"}, 1}, {{"-p"}, 1}, {{"-n"}, 4}, {{"-n", "-y"}, 4}, {{}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        // Each case gets its own directory and a fresh copy, so a repair in one round cannot hide
        // the error from the next.
        ScopedTempDir directory("brelvaro-repair");
        std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
        {
            ImageEditor editor(image);
            editor.setClusterBit(freeCluster(editor), true);
        }
        const std::string before = sha256Of(image);
        std::vector<std::string> words = c.flags;
        words.push_back(image.string());
        ProgramRun run = runProgram(FSCK_BRELVARO, words);
        EXPECT_EQ(run.status, c.exitStatus) << run.out << run.err;
        // The expected status also picks the proof: after a repair the problem must be gone, after
        // a check the image must be unchanged to the byte.
        if (c.exitStatus == 1) {
            EXPECT_NE(run.out.find("REPARIERT: 1 Cluster ohne Eintrag freigegeben\n"), std::string::npos) << run.out;
            EXPECT_TRUE(checkImage(image).problems.empty());
        } else {
            EXPECT_EQ(sha256Of(image), before);
        }
    }
}

// Torn writes of the first records are checked from their copies in
// $MFTMirr, and what differs is a problem the repair mends.
TEST(RepairMirror, TornFirstRecordsAreCheckedFromTheirCopies)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-repair");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        ImageEditor editor(image);
        // All four records are torn in $MFT only; their copies stay whole and are what the check
        // has to read instead.
        for (std::uint64_t number : {0, 1, 2, 3})
            editor.editRawRecord(number, [](Bytes& bytes) { bytes[510] ^= 0xFF; });
    }
    ProgramRun check = kelmscan({"check", image.string()});
    EXPECT_EQ(check.status, 4) << check.out << check.err;
    // Each torn record needs its own line, for number 2 "MFT-Eintrag 2". It must be reported as
    // differing from its copy, not as unreadable, which the search for "nicht lesbar" rules out.
    for (int number : {0, 1, 2, 3})
        EXPECT_NE(check.out.find("FEHLER: $MFTMirr weicht bei MFT-Eintrag " + std::to_string(number) + " von $MFT ab\n"),
                  std::string::npos)
            << check.out;
    EXPECT_EQ(check.out.find("nicht lesbar"), std::string::npos) << check.out;
    // The repair must report corrected errors, and a separate check afterwards must find none.
    EXPECT_EQ(kelmscan({"repair", image.string()}).status, 1);
    EXPECT_EQ(kelmscan({"check", image.string()}).status, 0);
}

// ntfsresize refuses a volume with lost clusters; that is why they count.
TEST(RepairPeers, NtfsresizeRefusesLostClusters)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-repair");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        ImageEditor editor(image);
        editor.setClusterBit(freeCluster(editor), true);
    }
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
    // Even --force does not get past the one lost cluster. The same command has to succeed after
    // each repair in the Repairable tests.
    EXPECT_NE(resize.exitStatus, 0) << resize.output;
}
} // namespace
