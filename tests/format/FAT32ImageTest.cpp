// FAT32 images formatted here and checked by fsck.fat and mtools.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/format/FAT32Geometry.h"
#include "extension/format/FATFormatter.h"
#include "tests/format/Command.h"
#include "tests/format/ImageFile.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;

// The name becomes part of the test name, so it may hold only letters, digits and underscores. The
// flag selects the sizes that also go through the slower copy test.
struct Size {
    const char* name;
    std::uint64_t bytes;
    bool fillWithMtools;
};

// The device lives only as long as this call, so it is gone before fsck or mtools open the image.
void format(const ImageFile& image, std::uint64_t bytes, const std::string& label)
{
    FileDevice device(image.string(), true);
    FATFormatter::formatFAT32(device, bytes, 512, label, 0);
}

// fsck.fat -n exits 0 only when it found nothing to repair.
void expectClean(const ImageFile& image, const std::string& filesAndClusters)
{
    // The summary text pins the number of files and clusters in use, which the exit status alone
    // would not show.
    CommandResult check = runCommand("fsck.fat -n " + shellQuoted(image.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find(filesAndClusters), std::string::npos) << check.output;
}

// Creates missing parent folders, and with 0 bytes leaves an empty file. The content repeats every
// 97 bytes, so data moved by a power of two no longer matches, and the seed makes files differ
// from each other.
void writeFile(const std::filesystem::path& path, std::size_t bytes, char seed)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < bytes; ++i)
        out.put(char(seed + i % 97));
}

std::string slurp(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes unchanged for the comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FAT32Image : public ::testing::TestWithParam<Size> {};

TEST_P(FAT32Image, FsckFindsNothingToRepair)
{
    const Size& size = GetParam();
    ImageFile image(size.bytes);
    format(image, size.bytes, "Brelvaro");
    const FAT32Geometry g = FAT32Geometry::compute(size.bytes);
    // The label entry counts as a file for fsck, and the single used cluster is the root
    // directory: 64 MiB gives "1 files, 1/129008 clusters".
    expectClean(image, "1 files, 1/" + std::to_string(g.clusterCount) + " clusters");
    if (!size.fillWithMtools)
        return;

    // A small tree: nested folders, an empty file, one spanning many clusters.
    const std::filesystem::path tree = image.directory / "tree";
    writeFile(tree / "liesmich.txt", 1200, 'a');
    writeFile(tree / "leer.dat", 0, 'b');
    writeFile(tree / "Fotos" / "2024" / "urlaub.bin", 300000, 'c');
    writeFile(tree / "Fotos" / "notiz.txt", 10, 'd');
    // Set in the environment of each mtools command, this skips most of the sanity checks mtools
    // makes on a disk.
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    const std::string target = " -i " + shellQuoted(image.string());
    // The -i option names the image and ::/ is the root inside it; -s copies the folder with
    // everything below it.
    CommandResult copy = runCommand(mtools + "mcopy -s" + target + " " + shellQuoted((tree / "liesmich.txt").string()) + " "
                                    + shellQuoted((tree / "leer.dat").string()) + " " + shellQuoted((tree / "Fotos").string()) + " ::/");
    ASSERT_EQ(copy.status, 0) << copy.output;

    CommandResult listing = runCommand(mtools + "mdir -/" + target + " ::/");
    EXPECT_EQ(listing.status, 0) << listing.output;
    // The label was given as "Brelvaro" and comes back in upper case, as FAT stores it.
    EXPECT_NE(listing.output.find("Volume in drive : is BRELVARO"), std::string::npos) << listing.output;
    for (const char* name : {"liesmich", "leer", "Fotos", "urlaub", "notiz"})
        EXPECT_NE(listing.output.find(name), std::string::npos) << name << "\n" << listing.output;

    // The files return to a folder of their own, so the comparison cannot read the originals by
    // mistake.
    const std::filesystem::path back = image.directory / "back";
    std::filesystem::create_directories(back);
    CommandResult readBack = runCommand(mtools + "mcopy -s" + target + " ::/Fotos " + shellQuoted(back.string()));
    ASSERT_EQ(readBack.status, 0) << readBack.output;
    EXPECT_EQ(slurp(back / "Fotos" / "2024" / "urlaub.bin"), slurp(tree / "Fotos" / "2024" / "urlaub.bin"));
    EXPECT_EQ(slurp(back / "Fotos" / "notiz.txt"), slurp(tree / "Fotos" / "notiz.txt"));

    // The label, two files and a folder at the root; a folder and two files below it.
    const std::uint64_t clusterBytes = g.clusterBytes();
    // In order: the root, liesmich.txt, the folders Fotos and 2024, urlaub.bin and notiz.txt. The
    // empty leer.dat takes no cluster. With 512-byte clusters that is 1 + 3 + 2 + 586 + 1 = 593;
    // with the 8192-byte clusters of the 8 GiB image it is 1 + 1 + 2 + 37 + 1 = 42. A change to
    // the tree must be carried over here and to the file count below.
    const std::uint64_t used = 1 + (1200 + clusterBytes - 1) / clusterBytes + 2 + (300000 + clusterBytes - 1) / clusterBytes + 1;
    expectClean(image, "7 files, " + std::to_string(used) + "/" + std::to_string(g.clusterCount) + " clusters");
}

// Three sizes lie around 260 MiB, where the cluster grows from 1 to 8 sectors. The files are
// sparse, but the temp directory's file system must allow a file of almost 2 TiB.
INSTANTIATE_TEST_SUITE_P(Sizes, FAT32Image,
                         ::testing::Values(Size {"64MiB", 64 * mib, true},
                                           Size {"260MiBMinus1", 272629759, false},
                                           Size {"260MiB", 272629760, false},
                                           Size {"260MiBPlus1", 272629761, false},
                                           Size {"1GiB", gib, false},
                                           Size {"8GiB", 8 * gib, true},
                                           Size {"32GiB", 32 * gib, false},
                                           Size {"JustUnder2TiB", 2048 * gib - 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FAT32Image, SizesOutsideFAT32FailWithTheirTexts)
{
    // These are the full texts from description(), with the lead-in that depends on the kind of
    // error; text() gives the part after the colon.
    struct Case {
        std::uint64_t bytes;
        std::ptrdiff_t sectorSize;
        std::string text;
    };
    const Case cases[] = {
        {64 * mib - 1, 512, "Nicht möglich: FAT32 auf Laufwerken unter 64 MB"},
        {2048 * gib, 512, "Noch nicht unterstützt: FAT32 auf Laufwerken über 2 TB"},
        {64 * mib, 4096, "Noch nicht unterstützt: FAT32 mit Sektorgröße 4096"},
    };
    for (const Case& c : cases) {
        // A new image for each case, removed at the end of the round.
        ImageFile image(c.bytes);
        FileDevice device(image.string(), true);
        try {
            FATFormatter::formatFAT32(device, c.bytes, c.sectorSize, "x", 0);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.bytes;
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.description(), c.text);
        }
        // A refused format must not have grown or shortened the image.
        EXPECT_EQ(std::filesystem::file_size(image.path), c.bytes);
    }
}
} // namespace
