// --partition on a whole-disk image with an MBR: the sample volume placed at
// sector 2048 of a sparse disk image, read and written.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools/SampleVolume.h"
#include "tests/tools/ToolRun.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;

namespace {
using namespace tooltest;
// At 512 bytes a sector the partition starts 2048 * 512 = 1048576 bytes, or 1 MiB, into the disk.
constexpr std::uint64_t partitionStartSector = 2048;
// The table of four 16-byte entries fills bytes 446 to 509, directly before the two signature
// bytes at 510 and 511.
constexpr std::size_t mbrFirstEntry = 446;

// Writes a boot sector with one partition entry and leaves the other three zero. The disk file
// must already exist. An ASSERT failing here ends only this function, not the calling SetUp.
void writeMBR(const std::filesystem::path& disk, std::uint32_t startSector, std::uint32_t sectors)
{
    Bytes sector(512);
    std::uint8_t* entry = sector.data() + mbrFirstEntry;
    entry[4] = 0x07; // NTFS
    // Start and length are stored with the low byte first: 2048 is 0x800 and becomes 00 08 00 00.
    for (int b = 0; b < 4; ++b) {
        entry[8 + b] = std::uint8_t(startSector >> (8 * b));
        entry[12 + b] = std::uint8_t(sectors >> (8 * b));
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // Opening for reading as well as writing keeps the existing contents and size; ios::out alone
    // would truncate the file.
    std::fstream file(disk, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(sector.data()), 512);
    ASSERT_TRUE(file.good());
}

class PartitionTest : public ::testing::Test {
protected:
    // Each test gets its own copy of the shared sample inside a disk image, so the writing test
    // cannot alter the volume that other tests read.
    void SetUp() override
    {
        sample = SampleVolume::shared();
        if (!sample)
            GTEST_SKIP() << "needs root and /dev/fuse for ntfs-3g";
        disk = (dir / "disk.img").string();
        const std::uint64_t volumeBytes = std::filesystem::file_size(sample->image);
        writeFile(disk, std::string());
        std::filesystem::resize_file(disk, partitionStartSector * 512 + volumeBytes);
        writeMBR(disk, partitionStartSector, std::uint32_t(volumeBytes / 512));
        // notrunc keeps the size set above. sparse skips blocks of zeros, which is correct because
        // the newly extended file already reads as zeros there.
        CommandResult copied = runCommand("dd if=" + shellQuoted(sample->image) + " of=" + shellQuoted(disk)
                                          + " bs=512 seek=" + std::to_string(partitionStartSector)
                                          + " conv=notrunc,sparse status=none");
        ASSERT_EQ(copied.status, 0) << copied.err;
    }
    const SampleVolume* sample = nullptr;
    TempDir dir;
    std::string disk;
};

TEST_F(PartitionTest, APartitionReadsLikeTheBareVolume)
{
    // The word lists leave out the image. It is inserted behind the command, and the option goes
    // to the end: {"ls", "/Ordner"} runs as ls, disk, /Ordner, --partition, 1.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"ls", "-l"}, {"ls", "/Ordner"},
                                                  {"cat", "/big.bin"}, {"info", "--json"}, {"stat", "/hallo.txt"}}) {
        std::vector<std::string> bare = words, partitioned = words;
        bare.insert(bare.begin() + 1, sample->image);
        partitioned.insert(partitioned.begin() + 1, disk);
        partitioned.insert(partitioned.end(), {"--partition", "1"});
        CommandResult expected = runBinary(bare), actual = runBinary(partitioned);
        EXPECT_EQ(actual.status, 0) << actual.err;
        EXPECT_EQ(actual.out, expected.out) << words.front();
    }
}

// Without --partition the tool looks for a file system at the start of the disk and finds the boot
// sector instead. The table has only its first entry filled, so partition 2 does not exist.
TEST_F(PartitionTest, TheWholeDiskAndAMissingPartitionFail)
{
    CommandResult whole = runBinary({"ls", disk});
    EXPECT_EQ(whole.status, 1);
    EXPECT_EQ(whole.err, "brelvaro-ntfs: Kein NTFS-Dateisystem\n");
    CommandResult second = runBinary({"ls", disk, "--partition", "2"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "brelvaro-ntfs: Nicht gefunden: Partition 2 auf " + disk + "\n");
}
TEST_F(PartitionTest, WriteCommandsChangeOnlyThePartition)
{
    // Reads the sector afresh from the file at each call, so the two results show its state before
    // and after the writing commands.
    auto firstSector = [&] {
        std::string sector(512, '\0');
        std::ifstream(disk, std::ios::binary).read(sector.data(), 512);
        return sector;
    };
    const std::string mbr = firstSector();
    CommandResult made = runBinary({"mkdir", disk, "/Neu", "--partition", "1"});
    EXPECT_EQ(made.status, 0) << made.err;
    CommandResult moved = runBinary({"mv", disk, "/hallo.txt", "/Neu/hallo.txt", "--partition", "1"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(runBinary({"ls", disk, "/Neu", "--partition", "1"}).out, "hallo.txt\n");
    EXPECT_EQ(runBinary({"cat", disk, "/Neu/hallo.txt", "--partition", "1"}).out, "Hallo, Welt!\n");
    EXPECT_TRUE(firstSector() == mbr);
    // A writing command without the option has to be refused just like a reading one, although the
    // disk does contain a volume.
    CommandResult whole = runBinary({"mkdir", disk, "/Neu"});
    EXPECT_EQ(whole.status, 1);
    EXPECT_EQ(whole.err, "brelvaro-ntfs: Kein NTFS-Dateisystem\n");

    // The partition cut out again is a sound volume for ntfsfix.
    CommandResult cut = runCommand("dd if=" + shellQuoted(disk) + " of=" + shellQuoted(dir / "volume.img")
                                   + " bs=512 skip=" + std::to_string(partitionStartSector)
                                   + " conv=sparse status=none && ntfsfix -n " + shellQuoted(dir / "volume.img"));
    EXPECT_EQ(cut.status, 0) << cut.out << cut.err;
}
} // namespace
