// export: the copied tree equals the source tree; what cannot be read is
// reported, skipped and shown in the exit status.
#include <fstream>
#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/tools/ImagePatch.h"
#include "tests/tools/SampleVolume.h"
#include "tests/tools/ToolRun.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/TreeExport.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using namespace tooltest;
// These tests run the export and ls commands on an NTFS image and compare the result with the
// directory tree the image was filled from. SetUp fetches one shared sample, and each test writes
// into its own temporary directory. Tests that need damage copy the image there first and patch
// the copy, so the shared one stays usable for the others. Most runs happen in process, which lets
// a test see status, both output streams and thrown errors. The name check at the end needs no
// image and so runs without the fixture.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sample = SampleVolume::shared();
        // Skipping in SetUp keeps the test body from running, so the bodies may use sample without
        // a null check.
        if (!sample)
            GTEST_SKIP() << "needs root and /dev/fuse for ntfs-3g";
    }

    // diff exits with 0 only when names and contents match on both sides; it ignores timestamps,
    // which is why tests check those separately. The options go in unquoted so that several words
    // can be passed, while the paths are quoted.
    CommandResult diff(const std::filesystem::path& a, const std::filesystem::path& b, const std::string& options = "")
    {
        return runCommand("diff -r " + options + " " + shellQuoted(a) + " " + shellQuoted(b));
    }

    const SampleVolume* sample = nullptr;
    TempDir target;
};

// The epoch of file_clock is up to the implementation, so the time is converted to the system
// clock first. A double near 1.7e9 seconds still resolves about 0.24 microseconds, fine enough for
// the tolerance of 2e-6 used here.
double modifiedSeconds(const std::filesystem::path& path)
{
    auto time = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path));
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

TEST_F(ExportTest, ADirectoryTreeComesOutAsItWentIn)
{
    // Neither level exists yet, so the export has to create both. The contents of the folder land
    // directly in this path, without another Ordner level.
    const std::filesystem::path out = target / "neu" / "ordner";
    ToolRun run = runInProcess({"export", sample->image, "/ordner", out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    CommandResult compared = diff(sample->source / "Ordner", out);
    EXPECT_EQ(compared.status, 0) << compared.out;
    // diff alone would also pass if the empty folder were missing on both sides.
    EXPECT_TRUE(std::filesystem::is_directory(out / "Leer"));
    for (const char* file : {"innen.txt", "Unter/tief.bin"})
        EXPECT_NEAR(modifiedSeconds(out / file), modifiedSeconds(sample->source / "Ordner" / file), 2e-6) << file;
}

TEST_F(ExportTest, CompressedFilesComeOutAsTheyWentIn)
{
    ToolRun run = runInProcess({"export", sample->image, "/", target.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The excluded folder is checked by hand below, against contents built in memory.
    CommandResult compared = diff(sample->source, target.path(), "-x Komprimiert");
    EXPECT_EQ(compared.status, 0) << compared.out;
    std::string packed;
    // The line has 14 bytes, so 4682 rounds give 65548 bytes; the cut to 65536 leaves a last
    // partial line of two bytes.
    while (packed.size() < 65536)
        packed += "gut zu packen\n";
    packed.resize(65536);
    std::ifstream in(target / "Komprimiert" / "gepackt.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), packed);
    EXPECT_NEAR(modifiedSeconds(target / "big.bin"), modifiedSeconds(sample->source / "big.bin"), 2e-6);
}

TEST_F(ExportTest, AFileIsCopiedIntoTheTargetUnderItsStoredName)
{
    const std::filesystem::path out = target / "fehlt";
    EXPECT_EQ(runInProcess({"export", sample->image, "/HALLO.TXT", out}).status, 0);
    EXPECT_EQ(readFile(out / "hallo.txt"), "Hallo, Welt!\n");
    // Exactly one entry shows that nothing was written beside the file, such as a second copy
    // under the requested spelling.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 1);
}

TEST_F(ExportTest, ATargetThatIsAFileEndsTheExport)
{
    writeFile(target / "datei", std::string("x"));
    // The in-process run lets the error through to the caller, so the test can check its kind. If
    // nothing is thrown, FAIL reports that and leaves the test.
    try {
        runInProcess({"export", sample->image, "/", target / "datei"});
        FAIL();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), NTFSError::Kind::io);
    }
}

// /Ordner/Unter made to point back at /Ordner: the walk must notice the cycle.
TEST_F(ExportTest, ADirectoryCycleIsWalkedOnce)
{
    const std::filesystem::path copy = target / "zyklus.img";
    std::filesystem::copy_file(sample->image, copy);
    {
        NTFSVolume volume(std::make_shared<FileDevice>(copy.string(), false));
        std::uint64_t folder = volume.lookup("/Ordner");
        std::optional<DirEntry> under = volume.find(folder, "Unter");
        ASSERT_TRUE(under);
        // An NTFS reference holds the record number in the low 48 bits and the sequence number in
        // the high 16. Record 64 with sequence 1 packs to 0x0001000000000040. Using the folder's
        // current sequence keeps the forged reference from looking stale.
        std::uint64_t folderReference = FileReference(folder, volume.readRecord(folder).sequence).pack();
        Bytes record = volume.records().readRecordBytes(folder);
        std::size_t found = 0, at = 0;
        // Every byte offset is tried, without assuming any alignment, and the bound keeps the
        // eight-byte read inside the record.
        for (std::size_t i = 0; i + 8 <= record.size(); ++i)
            if (ByteView(record).u64(i) == under->reference) {
                ++found;
                at = i;
            }
        // With no match there would be no offset to patch, and with several it would be unclear
        // which one is the entry, so the test stops before writing.
        ASSERT_EQ(found, 1u) << "the reference to Unter should sit once in the index root";
        Bytes reference(8);
        // On disk the lowest byte comes first: 0x0001000000000040 becomes 40 00 00 00 00 00 01 00.
        for (int b = 0; b < 8; ++b)
            reference[std::size_t(b)] = std::uint8_t(folderReference >> (8 * b));
        // Only the reference changes. The entry keeps its name, so the message below still speaks
        // of /Ordner/Unter.
        patchRecordField(copy, volume, folder, at, reference);
    }
    const std::filesystem::path out = target / "aus";
    ToolRun run = runInProcess({"export", copy, "/Ordner", out});
    EXPECT_EQ(run.status, exitIncomplete);
    EXPECT_EQ(run.err, "Übersprungen: /Ordner/Unter: Ordner kommt im Baum schon vor (Zyklus)\n"
                       "Export unvollständig: 1 Eintrag übersprungen\n");
    EXPECT_EQ(readFile(out / "innen.txt"), "im Ordner\n");
}

// One damaged record costs its own line of ls -l, not the listing.
TEST_F(ExportTest, ALongListingSkipsADamagedRecord)
{
    const std::filesystem::path copy = target / "kaputt.img";
    std::filesystem::copy_file(sample->image, copy);
    {
        NTFSVolume volume(std::make_shared<FileDevice>(copy.string(), false));
        // Overwriting the start of the record replaces its signature, while the folder's index
        // still lists the name.
        patchRecordField(copy, volume, volume.lookup("/Ordner/innen.txt"), 0, Bytes {'B', 'A', 'A', 'D'});
    }
    for (const char* option : {"-l", "--json"}) {
        SCOPED_TRACE(option);
        ToolRun run = runInProcess({"ls", option, copy, "/Ordner"});
        EXPECT_EQ(run.status, exitIncomplete);
        // rfind with position 0 tests for a prefix, so the detail after the colon may vary.
        EXPECT_EQ(run.err.rfind("Übersprungen: /Ordner/innen.txt: Beschädigte Struktur: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.out.find("Leer"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Unter"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("innen.txt"), std::string::npos) << run.out;
    }
    // Names alone come from the index and need no record.
    EXPECT_EQ(runInProcess({"ls", copy, "/Ordner"}).out, "innen.txt\nLeer\nUnter\n");
    // The literal 3 pins the number that leaves the real process, which a comparison with
    // exitIncomplete would not do.
    CommandResult binary = runBinary({"ls", "-l", copy, "/Ordner"});
    EXPECT_EQ(binary.status, 3);
    EXPECT_EQ(binary.err.rfind("brelvaro-ntfs: ", 0), std::string::npos) << binary.err;
}

TEST(ExportNamesTest, NamesThatWouldLeaveTheTargetAreUnsafe)
{
    // The explicit length keeps the embedded zero byte; without it the string would end after the
    // first letter and be a harmless name.
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("/"), std::string("a\0b", 3)})
        EXPECT_TRUE(unsafeHostName(name)) << name;
    // Dots are refused only when the whole name is one or two of them, and a backslash counts as
    // an ordinary character.
    for (const char* name : {"...", "a", ".versteckt", "Grüße", "a\\b", "..a"})
        EXPECT_FALSE(unsafeHostName(name)) << name;
}
} // namespace
