// Files ntfs-3g compresses (LZNT1, units of 16 clusters) read back byte for
// byte through the engine; the decoder refuses damaged units as corrupt.
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/Lznt1.h"
#include "extension/ntfs/NTFSTime.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// The low byte of each output makes noise that LZNT1 can hardly shorten.
Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (std::uint8_t& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

Bytes repeating(std::size_t size)
{
    const std::string text = "Komprimierte Daten wiederholen sich, ";
    Bytes bytes(size);
    // The text has 37 bytes and repeats, which compresses well. Every 5000 bytes the characters
    // move up by 0, 1 or 2, so a stretch read from the wrong place is more likely to show. A
    // shorter result is a prefix of a longer one.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(text[i % text.size()] + (i / 5000) % 3);
    return bytes;
}

void writeHost(const std::filesystem::path& path, const Bytes& bytes, std::uint64_t at = 0)
{
    // Opening for reading and writing keeps what a file already holds but fails when the file does
    // not exist; the second open then creates it. This lets a later call add data at an offset
    // without losing the earlier data.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out)
        out.open(path, std::ios::binary | std::ios::out);
    out.seekp(std::streamoff(at));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

// The parameter is the cluster size in bytes, passed to mkntfs with -c.
class CompressedFile : public ::testing::TestWithParam<int> {};

TEST_P(CompressedFile, EveryKindOfUnitReadsAsWritten)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    // A compression unit is 16 clusters: 8192 bytes with 512-byte clusters, 65536 with 4096-byte
    // ones.
    const std::size_t unit = 16 * std::size_t(GetParam());
    ScopedTempDir dir;
    const std::filesystem::path image = dir / "volume.img";
    ASSERT_EQ(runCommand("truncate -s 64M " + shellQuoted(image.string()) + " && mkntfs -F -Q -q -c "
                         + std::to_string(GetParam()) + " " + shellQuoted(image.string()) + " >/dev/null 2>&1")
                  .exitStatus,
              0);
    struct Case {
        std::string name;
        Bytes bytes;
    };
    // The order matters: the mixed case is changed below as cases[7], and the one with gaps is
    // reached as cases.back(). The three sizes around one unit check its border from both sides.
    std::vector<Case> cases = {
        {"leer", {}},
        {"eins", {'x'}},
        {"einheit-weniger", repeating(unit - 1)},
        {"einheit", repeating(unit)},
        {"einheit-mehr", repeating(unit + 1)},
        {"viele", repeating(40 * unit + 123)},
        {"zufall", randomBytes(3 * unit + 7, 1)},
        {"gemischt", repeating(2 * unit)},
        {"luecken", {}},
    };
    // Mixed: a unit that does not compress between two that do.
    Bytes noise = randomBytes(unit, 2);
    // The noise starts half a unit in and is one unit long, so it covers the second half of the
    // first unit and the first half of the second.
    std::copy(noise.begin(), noise.end(), cases[7].bytes.begin() + std::ptrdiff_t(unit / 2));
    {
        ScopedMount mount(image, "compression");
        std::filesystem::create_directory(mount / "k");
        // 0x00000800 is the NTFS attribute for compressed. It is set on the directory before any
        // file is created there, because new files take compression over from their directory.
        ASSERT_EQ(runCommand("setfattr -n system.ntfs_attrib_be -v 0x00000800 " + shellQuoted((mount / "k").string()))
                      .exitStatus,
                  0);
        for (const Case& c : cases)
            writeHost(mount / "k" / c.name, c.bytes);
        // Sparse units between data.
        writeHost(mount / "k" / "luecken", repeating(5000), 0);
        // The first write ends at 5000, inside unit 0, and this one starts 99 bytes into unit 10.
        // Units 1 to 9 are never written and have to read back as zeros.
        writeHost(mount / "k" / "luecken", repeating(7000), 10 * unit + 99);
    }
    // The call to repeating serves just to get the length; the fill wipes its content before the
    // two written stretches are copied in.
    cases.back().bytes = repeating(10 * unit + 99 + 7000);
    std::fill(cases.back().bytes.begin(), cases.back().bytes.end(), 0);
    {
        Bytes head = repeating(5000), tail = repeating(7000);
        std::copy(head.begin(), head.end(), cases.back().bytes.begin());
        std::copy(tail.begin(), tail.end(), cases.back().bytes.begin() + std::ptrdiff_t(10 * unit + 99));
    }
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    bool sawCompressed = false;
    for (const Case& c : cases) {
        FileReference file = volume.lookup("k/" + c.name);
        AttrStream stream = volume.dataStream(file.record);
        // Without this check the test would also pass if the driver had stored all the files
        // uncompressed and the decoder had never run.
        sawCompressed = sawCompressed || (stream.flags & attributeCompressed);
        EXPECT_EQ(volume.read(stream, 0), c.bytes) << c.name;
        // Pieces that start and end inside units.
        if (c.bytes.size() > unit + 10) {
            // Fifteen bytes across the first border: the last five of unit 0 and the first ten of
            // unit 1. Both read and readInto have to join them.
            Bytes piece(c.bytes.begin() + std::ptrdiff_t(unit - 5), c.bytes.begin() + std::ptrdiff_t(unit + 10));
            EXPECT_EQ(volume.read(stream, unit - 5, 15), piece) << c.name;
            Bytes into(15);
            EXPECT_EQ(volume.readInto(stream, unit - 5, into), 15u);
            EXPECT_EQ(into, piece) << c.name;
        }
    }
    EXPECT_TRUE(sawCompressed);
    EXPECT_TRUE(peersAndCheckerClean(image));
}

INSTANTIATE_TEST_SUITE_P(Clusters, CompressedFile, ::testing::Values(512, 4096));

TEST(Lznt1, DecodesLiteralsReferencesAndStoredChunks)
{
    // "abcabcabc": three literals, then a reference of length 6 at distance 3.
    const Bytes compressed = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20, 0x00, 0x00};
    // The header 0xB005 marks a compressed chunk with 5 + 1 = 6 bytes of data. In the flag byte
    // 0x08, bits 0 to 2 are clear for the three literals and bit 3 announces a reference. With
    // three bytes written, the token 0x2003 splits into 4 bits of distance and 12 of length: 2 + 1
    // = 3 back, 3 + 3 = 6 long. The zero header ends the input.
    Bytes out(4096);
    ASSERT_EQ(Lznt1::decompress(compressed, out), 9u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}));
    // Header 0x3FFF has the compressed bit clear and a length field of 0xFFF, so 4096 bytes follow
    // as they are.
    Bytes stored = {0xFF, 0x3F};
    Bytes raw = randomBytes(4096, 3);
    stored.insert(stored.end(), raw.begin(), raw.end());
    ASSERT_EQ(Lznt1::decompress(stored, out), 4096u);
    EXPECT_EQ(out, raw);
}

TEST(Lznt1, RefusesDamagedUnitsAsCorrupt)
{
    struct Case {
        const char* what;
        Bytes input;
        // The size of the buffer the decoder may fill. Two cases make it smaller than a full chunk
        // of 4096 bytes.
        std::size_t outputBytes;
    };
    // In the third case the header 0xBFFF promises 4096 bytes of data where two follow. In the
    // fourth, 0x3002 announces a stored chunk of just three bytes.
    const Case cases[] = {
        {"a reference before the start", {0x03, 0xB0, 0x01, 0x00, 0x10}, 4096},
        {"a reference further back than the output", {0x04, 0xB0, 0x02, 'a', 0x00, 0x20}, 4096},
        {"a chunk header longer than the unit", {0xFF, 0xBF, 0x00, 'a'}, 4096},
        {"a stored chunk of the wrong length", {0x02, 0x30, 'a', 'b', 'c'}, 4096},
        {"more chunks than the unit holds", {0x00, 0xB0, 0x00, 'a', 0x00, 0xB0, 0x00, 'b'}, 1},
        {"a reference past the chunk", {0x04, 0xB0, 0x02, 'a', 0xFF, 0x0F}, 16},
        {"a reference cut short", {0x02, 0xB0, 0x01, 0x01}, 4096},
    };
    for (const Case& c : cases) {
        Bytes out(c.outputBytes);
        // A try block is used because the kind of the error matters here, not its text. Input that
        // is accepted adds a failure without ending the loop, so the remaining cases still run.
        try {
            Lznt1::decompress(c.input, out);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::corrupt) << c.what;
        }
    }
}

// A compressed file cannot be written, but renamed, given times and removed.
TEST(CompressedFile, IsRefusedForWritingButRenamedTimedAndRemoved)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir dir;
    const std::filesystem::path image = dir / "volume.img";
    ASSERT_EQ(runCommand("truncate -s 32M " + shellQuoted(image.string()) + " && mkntfs -F -Q -q "
                         + shellQuoted(image.string()) + " >/dev/null 2>&1")
                  .exitStatus,
              0);
    const Bytes content = repeating(200000);
    {
        ScopedMount mount(image, "compression");
        std::filesystem::create_directory(mount / "k");
        ASSERT_EQ(runCommand("setfattr -n system.ntfs_attrib_be -v 0x00000800 " + shellQuoted((mount / "k").string()))
                      .exitStatus,
                  0);
        writeHost(mount / "k" / "alt", content);
    }
    {
        // The volume lives in this inner scope so that it and its device are gone before the
        // checker looks at the image.
        auto volume = std::make_unique<NTFSVolume>(std::make_shared<FileDevice>(image.string(), true));
        volume->prepareForWriting();
        FileReference directory = volume->lookup("k");
        FileReference file = volume->lookup("k/alt");
        // Measured before the refused calls; the removal at the end has to bring the free space
        // above this value, which shows that the clusters of the compressed data came back.
        const std::uint64_t freeBefore = volume->freeBytes();
        const std::string refused = "Noch nicht unterstützt: komprimierte, verschlüsselte oder lückenhafte Datei";
        EXPECT_EQ(errorText([&] { volume->write(file, 10, Bytes{1, 2, 3}); }), refused);
        EXPECT_EQ(errorText([&] { volume->setSize(file, 5, false); }), refused);
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 0), content);
        volume->rename(directory, "alt", NTFSVolume::rootRecord, "neu");
        // The reference was looked up under the old path and still works after the rename, because
        // it names the MFT record and not the path.
        volume->setTimes(file, std::nullopt, dateFromNTFSTime(133000000000000000ULL), std::nullopt);
        EXPECT_EQ(volume->read(volume->dataStream(volume->lookup("neu")), 0), content);
        volume->remove(NTFSVolume::rootRecord, "neu");
        EXPECT_GT(volume->freeBytes(), freeBefore);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(peersAndCheckerClean(image));
}
