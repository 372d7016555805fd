/*
 * Gives each test its own NTFS image behind a driver mount, and reads and writes whole files for
 * it. SetUp makes the image before mounting it; a test that ends with unmountAndCheck hands the
 * peers an image the driver has let go.
 */
#include "tests/fuse/FuseVolumeTest.h"

#include <fstream>
#include <iterator>

#include "tests/fuse/PeerChecks.h"

void FuseVolumeTest::SetUp()
{
    SKIP_WITHOUT_FUSE();
    makeNTFSImage(image(), 64 << 20);
    m_mount = std::make_unique<BrelvaroMount>(image());
}

void FuseVolumeTest::unmountAndCheck()
{
    ASSERT_TRUE(m_mount->unmount()) << m_mount->log();
    EXPECT_TRUE(peersAndCheckerClean(image()));
}

void FuseVolumeTest::remount(const std::string& options)
{
    // Destroys the old mount first; plain assignment would construct the second mount while the
    // first still exists.
    m_mount.reset();
    m_mount = std::make_unique<BrelvaroMount>(image(), options);
}

std::vector<std::uint8_t> patternBytes(std::size_t count, unsigned seed)
{
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, as the low bits of such a generator repeat quickly. Seed 0 starts
        // with 1015568748 >> 24 = 60.
        byte = std::uint8_t(state >> 24);
    }
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing here brings out buffered write errors that the destructor would swallow.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
