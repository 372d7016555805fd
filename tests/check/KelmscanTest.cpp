// The kelmscan binary: its exit statuses, its markers and that it leaves the
// device as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "extension/device/ByteWriter.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/IndexEntry.h"
#include "tests/check/FaultVolume.h"
#include "tests/check/ImageEditor.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Runs the built program on the fault volume, on damaged copies of it and on files that hold no
// NTFS, and compares exit status and output with the CheckResult that checkImage gives for the
// same image. Statuses are 0 for no problems, 4 for problems, 8 for a check that could not run and
// 16 for a wrong command line. Tests that damage an image do so through an ImageEditor in an inner
// block, so the editor is gone before the image is checked.
ProgramRun kelmscan(const std::vector<std::string>& words)
{
    return runProgram(KELMSCAN, words);
}

// Returns the rest of each line that begins with marker, in output order and without the marker,
// so the result compares directly with the problems or notes of a CheckResult. A marker further
// inside a line does not count.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& marker)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(marker, 0) == 0)
            lines.push_back(line.substr(marker.size()));
    return lines;
}

// Writes 100 as the data size in the directory's index entry for /fault/a and leaves the file's
// own record at 120. The two places then contradict each other, which is the finding the size
// tests look for.
void shrinkSizeInEntry(ImageEditor& editor)
{
    editor.editIndexEntry(editor.record("/fault"), "a", [](Bytes& bytes, std::size_t entry) {
        setU64(bytes, 100, entry + IndexEntryField::key + FileNameValue::dataSizeAt);
    });
}

TEST(Kelmscan, CleanVolumeExitsZeroWithASummary)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    // The number of used clusters depends on how the image was formatted, so it is taken from
    // checkImage; the folder and file counts are fixed.
    CheckResult expected = checkImage(faultVolume());
    ProgramRun run = kelmscan({"check", faultVolume().string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("FEHLER:"), std::string::npos);
    EXPECT_EQ(run.err, ""); // not a terminal: no progress
    EXPECT_EQ(linesStartingWith(run.out, "Zusammenfassung: "),
              std::vector<std::string>{"4 Ordner, 21 Dateien, " + std::to_string(expected.usedClusters) +
                                       " belegte Cluster, 0 als belegt markierte Cluster ohne Eintrag"});
}

TEST(Kelmscan, ProblemsExitFourEachOnItsLineAndNothingIsWritten)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        ImageEditor editor(image);
        std::uint64_t a = editor.record("/fault/a");
        // Two independent faults: a record in use whose $MFT bitmap bit is clear, and a mapped
        // cluster whose $Bitmap bit is clear. Each must give one line.
        editor.setMFTBitmapBit(a, false);
        editor.setClusterBit(*editor.dataRuns(editor.record("/fault/data"))[0].lcn, false);
    }
    CheckResult expected = checkImage(image);
    // Without this count, an image that was not damaged would let the line comparison below pass
    // with two empty lists.
    ASSERT_EQ(expected.problems.size(), 2u);
    const std::string before = readFile(image);

    ProgramRun run = kelmscan({"check", image.string()});
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    EXPECT_EQ(linesStartingWith(run.out, "FEHLER: "), expected.problems);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole images on a failure.
    EXPECT_TRUE(readFile(image) == before) << "the image changed";
}

TEST(Kelmscan, SizeMismatchIsANoteUnlessStrict)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        ImageEditor editor(image);
        shrinkSizeInEntry(editor);
    }
    // The wording is the same in both runs; only the marker and the exit status depend on the
    // option.
    const std::vector<std::string> text{"/fault/a: Größe im Ordner 100, in der Datei 120"};

    ProgramRun lenient = kelmscan({"check", image.string()});
    EXPECT_EQ(lenient.status, 0) << lenient.out << lenient.err;
    EXPECT_EQ(linesStartingWith(lenient.out, "Hinweis: "), text);
    EXPECT_EQ(lenient.out.find("FEHLER:"), std::string::npos);

    ProgramRun strict = kelmscan({"check", "--strict-sizes", image.string()});
    EXPECT_EQ(strict.status, 4) << strict.out << strict.err;
    EXPECT_EQ(linesStartingWith(strict.out, "FEHLER: "), text);
    // Under the option the text moves from the notes to the problems; it must not appear in both.
    EXPECT_EQ(linesStartingWith(strict.out, "Hinweis: "), std::vector<std::string>{});
}

TEST(Kelmscan, JsonHoldsTheWholeResult)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path image = copyOfFaultVolume(directory / "damaged.img");
    {
        ImageEditor editor(image);
        shrinkSizeInEntry(editor);
        // The size mismatch alone is only a note. The cleared bit adds a real problem, so both
        // arrays have content to compare and the status becomes 4.
        editor.setMFTBitmapBit(editor.record("/fault/b"), false);
    }
    CheckResult expected = checkImage(image);
    ProgramRun run = kelmscan({"check", image.string(), "--json"});
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json.at("problems").get<std::vector<std::string>>(), expected.problems);
    EXPECT_EQ(json.at("notes").get<std::vector<std::string>>(), expected.notes);
    EXPECT_EQ(json.at("files").get<std::ptrdiff_t>(), expected.files);
    EXPECT_EQ(json.at("directories").get<std::ptrdiff_t>(), expected.directories);
    EXPECT_EQ(json.at("usedClusters").get<std::uint64_t>(), expected.usedClusters);
    EXPECT_EQ(json.at("unreferencedClusters").get<std::uint64_t>(), expected.unreferencedClusters);
    // A missing key already makes at() throw; the count catches a key added beyond the six
    // compared above.
    EXPECT_EQ(json.size(), 6u);
}

TEST(Kelmscan, PartitionOfAWholeDiskImage)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path disk = directory / "disk.img";
    const std::uint64_t startSector = 2048;
    const std::uint64_t sectors = std::filesystem::file_size(faultVolume()) / 512;
    // A master boot record with one partition: its entry starts at byte 446, with the type in byte
    // 4, the first sector in bytes 8 to 11 and the sector count in bytes 12 to 15. The last two
    // bytes are the boot signature.
    Bytes mbr(512, 0);
    mbr[446 + 4] = 0x07;
    setU32(mbr, std::uint32_t(startSector), 446 + 8);
    setU32(mbr, std::uint32_t(sectors), 446 + 12);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    writeFile(disk, std::string(mbr.begin(), mbr.end()));
    // seek counts in blocks of 512 bytes, so the volume lands at 2048 * 512 = 1,048,576. notrunc
    // keeps the boot record written before, and sparse skips blocks of zeros instead of storing
    // them.
    ASSERT_EQ(runCommand("dd if=" + shellQuoted(faultVolume().string()) + " of=" + shellQuoted(disk.string()) +
                         " bs=512 seek=" + std::to_string(startSector) + " conv=sparse,notrunc status=none")
                  .exitStatus,
              0);

    ProgramRun run = kelmscan({"check", disk.string(), "--partition", "1"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Keine Fehler gefunden."), std::string::npos);
    // Without the partition number the check starts at the boot record, which is no NTFS boot
    // sector, so it cannot run at all.
    ProgramRun whole = kelmscan({"check", disk.string()});
    EXPECT_EQ(whole.status, 8) << whole.out << whole.err;
}

// Needs no NTFS image and therefore does not skip. The reason goes to standard error, and no
// FEHLER line may appear, since a check that did not run has found nothing.
TEST(Kelmscan, CheckThatCannotRunExitsEightAndSaysWhy)
{
    ScopedTempDir directory("brelvaro-check");
    std::filesystem::path zeros = directory / "zeros.img";
    writeFile(zeros, std::string(1024 * 1024, '\0'));
    struct Case {
        std::string device;
        std::string reason;
    };
    for (const Case& c : {Case{zeros.string(), "Kein NTFS-Dateisystem"}, Case{(directory / "missing").string(), ""}}) {
        ProgramRun run = kelmscan({"check", c.device});
        EXPECT_EQ(run.status, 8) << c.device;
        EXPECT_EQ(run.out.find("FEHLER:"), std::string::npos);
        EXPECT_EQ(run.err.rfind("Die Prüfung konnte nicht durchgeführt werden: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

TEST(Kelmscan, UsageErrorsExitSixteen)
{
    // Covers missing words, unknown commands, a second device, an unknown option, and a partition
    // that is absent, zero or not a number. No device x is set up: the command line must be
    // refused with 16 before a failed open could give 8.
    const std::vector<std::vector<std::string>> commandLines{
        {}, {"check"}, {"repair"}, {"mend", "x"}, {"check", "x", "y"}, {"check", "x", "--bogus"},
        {"check", "x", "--partition"}, {"check", "x", "--partition", "0"}, {"check", "x", "--partition", "eins"},
    };
    for (const std::vector<std::string>& words : commandLines) {
        ProgramRun run = kelmscan(words);
        EXPECT_EQ(run.status, 16) << testing::PrintToString(words);
        EXPECT_NE(run.err.find("Aufruf: kelmscan check"), std::string::npos);
    }
    // Asked for, the usage text goes to standard output with status 0; after a wrong command line
    // it goes to standard error.
    ProgramRun help = kelmscan({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Aufruf: kelmscan check"), std::string::npos);
}
} // namespace
