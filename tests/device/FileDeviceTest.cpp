/*
 * Runs FileDevice against a 1 MiB temporary image with known contents, covering reads and writes
 * at unaligned positions, geometry, sharing between open devices, and sync. The fixture writes the
 * image anew before a test and removes it afterwards. Two tests do without it: one opens /dev/full
 * to see how a lost write is remembered, the other opens a path that does not exist. Failures are
 * checked through the NTFSError kind and its German text.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"

using namespace brelvaro::device;

namespace {
class FileDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name go into the file name, so tests running at the same time in
        // separate processes do not share an image.
        path = std::filesystem::temp_directory_path()
            / ("filedevice-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::ofstream out(path, std::ios::binary);
        // The pattern repeats after 251 bytes, which does not divide 512, so neighbouring sectors
        // differ: byte 0 is 0, byte 512 is 10. A read from the wrong sector therefore fails the
        // comparison.
        for (int i = 0; i < 1048576; ++i)
            out.put(char(i % 251));
    }
    void TearDown() override { std::filesystem::remove(path); }
    std::filesystem::path path;
};

TEST_F(FileDeviceTest, ReadsUnalignedRanges)
{
    FileDevice device(path, false);
    Bytes bytes = device.read(700, 10);
    ASSERT_EQ(bytes.size(), 10u);
    // Position 700 holds 700 % 251 = 198, so the ten bytes run from 198 to 207.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[std::size_t(i)], (700 + i) % 251);
    // A length of zero or below yields an empty result rather than an error.
    EXPECT_TRUE(device.read(5, 0).empty());
    EXPECT_TRUE(device.read(5, -3).empty());
}

TEST_F(FileDeviceTest, ReadPastTheEndNamesTheCallersPosition)
{
    FileDevice device(path, false);
    try {
        // The range would end at 1048580, four bytes past the image. The message has to name
        // 1048570 as passed in, not the start of the sector around it, 1048064.
        device.read(1048570, 10);
        FAIL();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), NTFSError::Kind::io);
        EXPECT_EQ(error.text(), "Lesen über das Ende des Laufwerks hinaus (Position 1048570)");
    }
}

TEST_F(FileDeviceTest, WritesPatchPartialUnits)
{
    {
        FileDevice device(path, true);
        const std::uint8_t three[] = {0xAA, 0xBB, 0xCC};
        // Three bytes inside the first sector: bytes 0 and 4 must keep their old values, which the
        // read of the first five bytes confirms below.
        device.write(three, 1);
        Bytes block(1024, 0x5A);
        // Covers exactly the two sectors from 512 up to 1536, so the byte at 1536 must still hold
        // the pattern.
        device.write(block, 512);
        const std::uint8_t tail[] = {1, 2};
        // These are the last two bytes of the image; patching them must not need room beyond its
        // end.
        device.write(tail, 1048574);
    }
    // The writer has gone out of scope by now, so the bytes come back through a newly opened
    // device.
    FileDevice device(path, false);
    Bytes head = device.read(0, 5);
    EXPECT_EQ(head, (Bytes{0, 0xAA, 0xBB, 0xCC, 4}));
    EXPECT_EQ(device.read(512, 1024), Bytes(1024, 0x5A));
    EXPECT_EQ(device.read(1536, 1)[0], 1536 % 251);
    EXPECT_EQ(device.read(1048574, 2), (Bytes{1, 2}));
}

TEST_F(FileDeviceTest, ReadOnlyRefusesEvenEmptyWrites)
{
    FileDevice device(path, false);
    EXPECT_FALSE(device.isWritable());
    try {
        // The write has nothing to store, yet the refusal must come first: a caller learns that
        // the device is read-only whatever the length.
        device.write({}, 0);
        FAIL();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), NTFSError::Kind::readOnly);
    }
}

TEST_F(FileDeviceTest, GeometryOfAnImageFile)
{
    std::filesystem::resize_file(path, 10 * 1048576);
    FileDevice device(path, false);
    FileDevice::Geometry geometry = device.geometry();
    EXPECT_EQ(geometry.bytes, 10u * 1048576);
    EXPECT_EQ(geometry.sectorSize, 512);
}

TEST_F(FileDeviceTest, AWriterHasTheImageToItself)
{
    const std::string busy = path.string() + ": wird schon von einem anderen Programm benutzt";
    {
        // The inner scope ends the writer's claim on the image; the readers below count on that.
        FileDevice writer(path, true);
        try {
            FileDevice second(path, true);
            FAIL() << "a second writer opened the image";
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::io);
            EXPECT_EQ(error.text(), busy);
        }
        // A reader may open next to a writer, but besideWriter tells it that the contents can
        // change underneath it.
        FileDevice reader(path, false);
        EXPECT_TRUE(reader.besideWriter());
        EXPECT_EQ(reader.read(0, 1)[0], 0);
    }
    FileDevice reader(path, false);
    FileDevice otherReader(path, false);
    EXPECT_FALSE(reader.besideWriter());
    EXPECT_FALSE(otherReader.besideWriter());
    try {
        // Both readers are still open here, and they are what keeps the writer out.
        FileDevice writer(path, true);
        FAIL() << "a writer started under a reader";
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.text(), busy);
    }
}

TEST_F(FileDeviceTest, SyncOfAnImageSucceeds)
{
    FileDevice device(path, true);
    device.write(Bytes(512, 1), 0);
    EXPECT_NO_THROW(device.sync());
}

// /dev/full refuses every write with ENOSPC, as a full or vanished medium
// does; the sync that follows must not say that everything is on it.
TEST(FileDevice, ALostWriteFailsEverySyncAfterIt)
{
    FileDevice device("/dev/full", true);
    // Sync works before the first write, so the failures further down come from the lost data and
    // not from the device itself.
    EXPECT_NO_THROW(device.sync());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            device.write(Bytes(512, 1), 0);
            ADD_FAILURE() << "write succeeded";
        } catch (const NTFSError& error) {
            // The code is EIO although the system answered ENOSPC; the cause survives in the text
            // that sync reports.
            EXPECT_EQ(error.posixCode(), EIO);
        }
    }
    // The second round shows that reporting the loss once does not clear it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            device.sync();
            ADD_FAILURE() << "sync succeeded";
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::io);
            EXPECT_EQ(error.description(), "Lese-/Schreibfehler: Kein Platz mehr auf dem Gerät");
        }
    }
}

TEST(FileDevice, OpenFailureNamesThePath)
{
    try {
        FileDevice device("/nonexistent/image", false);
        FAIL();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.text(), "/nonexistent/image: Datei oder Ordner nicht vorhanden");
    }
}
} // namespace
