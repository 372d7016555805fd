/*
 * Checks how FSKitDevice turns reads and writes of any position and length into whole-block
 * transfers on the resource. Each table row sets up a MemoryResource, makes one request and
 * compares the transfers the resource recorded, the data and the error text. A separate test
 * covers the read-only resource.
 */
#include <gtest/gtest.h>

#include "extension/fskit/FSKitDevice.h"
#include "tests/fskit/MemoryResource.h"
#include "tests/support/ErrorText.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;

namespace {
using Transfer = MemoryResource::Transfer;

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // The second term keeps 256-byte stretches apart: byte 0 is 0, byte 256 is 1 and byte 4096 is
    // 16, so data from a wrong block shows.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7 + i / 256);
    return bytes;
}

struct Case {
    const char* what;
    std::uint64_t blockSize;
    bool isWrite;
    std::uint64_t position;
    std::size_t count;
    std::size_t shortBy;
    std::uint64_t expectedBlock;
    std::vector<Transfer> reads;
    std::vector<Transfer> writes;
    std::string error; // the io text, or empty
};

// Bytes 5000 to 5099 lie in the block from 4096 to 8191, hence one transfer {4096, 4096}. A
// partial write first reads its block, to keep the bytes around the new ones.
const Case cases[] = {
    {"unaligned read in a 4096-byte block", 4096, false, 5000, 100, 0, 4096, {{4096, 4096}}, {}, ""},
    {"block size 256 counts as 512", 256, false, 700, 10, 0, 512, {{512, 512}}, {}, ""},
    {"block size 0 counts as 512", 0, false, 0, 1, 0, 512, {{0, 512}}, {}, ""},
    {"aligned write goes out without a read", 4096, true, 8192, 4096, 0, 4096, {}, {{8192, 4096}}, ""},
    {"one byte rewrites its whole block", 4096, true, 4097, 1, 0, 4096, {{4096, 4096}}, {{4096, 4096}}, ""},
    {"short read", 4096, false, 8192, 4096, 2048, 4096, {{8192, 4096}}, {},
     "Lesen unvollständig (2048 von 4096 Bytes bei 8192)"},
};

class FSKitDeviceTest : public ::testing::TestWithParam<Case> {};

TEST_P(FSKitDeviceTest, AlignsTransfersToTheResourceBlock)
{
    const Case& c = GetParam();
    const std::vector<std::uint8_t> original = pattern(64 * 1024);
    auto resource = std::make_shared<MemoryResource>(original, c.blockSize);
    resource->shortBy = c.shortBy;
    FSKitDevice device(resource);
    EXPECT_EQ(device.block(), c.expectedBlock);

    std::vector<std::uint8_t> data(c.count, 0xA5);
    std::string error = errorPayload([&] {
        if (c.isWrite) {
            device.write(data, c.position);
        } else {
            // When the read throws, the comparison is skipped and only the error text counts.
            Bytes read = device.read(c.position, std::ptrdiff_t(c.count));
            EXPECT_EQ(read, Bytes(original.begin() + std::ptrdiff_t(c.position),
                                  original.begin() + std::ptrdiff_t(c.position + c.count)));
        }
    });
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
    EXPECT_EQ(resource->reads, c.reads);
    EXPECT_EQ(resource->writes, c.writes);
    if (c.isWrite) {
        std::vector<std::uint8_t> expected = original;
        std::copy(data.begin(), data.end(), expected.begin() + std::ptrdiff_t(c.position));
        // Compares the whole resource, so damage to neighbouring bytes shows too.
        EXPECT_EQ(resource->bytes, expected);
    }
}

// Test names allow no spaces, so the index is used instead of the row's text.
INSTANTIATE_TEST_SUITE_P(Cases, FSKitDeviceTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(FSKitDevice, RefusesWritesToAReadOnlyResource)
{
    auto resource = std::make_shared<MemoryResource>(pattern(4096), 512, false);
    FSKitDevice device(resource);
    EXPECT_THROW(device.write(std::vector<std::uint8_t>(512), 0), NTFSError);
    EXPECT_TRUE(resource->writes.empty());
}
} // namespace
