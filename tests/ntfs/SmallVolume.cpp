/*
 * Formats a volume with mkntfs once for each cluster size, keeps its bytes for the process and
 * gives each SmallVolume its own copy in memory. The constructor reads from the boot sector where
 * the $MFT starts and how long a record is; the record methods then work on the device bytes
 * directly, past any open volume. Fixups are taken off on reading and put on again on writing.
 */
#include "tests/ntfs/SmallVolume.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/ntfs/Fixups.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
const Bytes* pristineImage(int clusterSize)
{
    static std::map<int, Bytes> images;
    if (auto found = images.find(clusterSize); found != images.end())
        return &found->second;
    // The process number keeps tests that run side by side from sharing a file.
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("smallvolume-" + std::to_string(::getpid()) + "-" + std::to_string(clusterSize) + ".img");
    std::filesystem::remove(path);
    { std::ofstream(path).close(); }
    std::filesystem::resize_file(path, SmallVolume::imageBytes);
    std::string command = "mkntfs -F -Q -q -c " + std::to_string(clusterSize) + " -L Small " + path.string()
        + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove(path);
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // Later inserts into a std::map do not move this entry, so the pointer stays valid.
    return &images.emplace(clusterSize, std::move(bytes)).first->second;
}
} // namespace

bool mkntfsMissing()
{
    return std::system("command -v mkntfs >/dev/null 2>&1") != 0;
}

SmallVolume::SmallVolume(int clusterSize)
{
    const Bytes* image = pristineImage(clusterSize);
    if (!image) {
        // Without an image the object is still built, on 512 bytes that hold no volume.
        device = std::make_shared<MemoryDevice>(std::size_t(512));
        return;
    }
    device = std::make_shared<MemoryDevice>(*image);
    ByteView boot(device->bytes);
    std::uint64_t cluster = std::uint64_t(boot.u16(11)) * boot.u8(13);
    m_mftOffset = boot.u64(48) * cluster;
    std::int8_t code = std::int8_t(boot.u8(64));
    // A positive code counts clusters, a negative one is a power of two: -10 gives 1 << 10 = 1024
    // bytes.
    m_recordSize = code > 0 ? std::size_t(code) * cluster : std::size_t(1) << -code;
}

std::unique_ptr<NTFSVolume> SmallVolume::open() const
{
    return std::make_unique<NTFSVolume>(device);
}

std::uint64_t SmallVolume::recordOffset(std::uint64_t number) const
{
    // mkntfs lays the $MFT down in one piece.
    return m_mftOffset + number * m_recordSize;
}

void SmallVolume::writeRecord(std::uint64_t number, const Bytes& record)
{
    Bytes disk = record;
    protectFixups(disk);
    std::copy(disk.begin(), disk.end(), device->bytes.begin() + std::ptrdiff_t(recordOffset(number)));
}

Bytes SmallVolume::recordBytes(std::uint64_t number) const
{
    auto start = device->bytes.begin() + std::ptrdiff_t(recordOffset(number));
    Bytes record(start, start + std::ptrdiff_t(m_recordSize));
    applyFixups(record, "FILE");
    return record;
}
