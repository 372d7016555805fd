/*
 * Turns the first sectors of a disk into a list of partitions with byte offsets and lengths.
 * readPartitions() checks the boot sector's signature, follows a protective entry to readGPT(),
 * and otherwise decodes the four MBR entries itself.
 */
#include "extension/device/PartitionTable.h"

#include <cstdio>

#include "extension/device/BlockDevice.h"
#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"

namespace brelvaro::device {

namespace {
constexpr std::size_t mbrEntries = 446;
constexpr std::size_t mbrEntrySize = 16;
constexpr std::uint8_t gptProtectiveType = 0xEE;
constexpr std::uint32_t maxGPTEntries = 1024;

// The first three fields are printed as numbers, the last eight bytes in stored order. The result
// has 36 characters, which fit the buffer with their terminator.
std::string guidText(ByteView entry)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  entry.u32(0), entry.u16(4), entry.u16(6), entry.u8(8), entry.u8(9), entry.u8(10),
                  entry.u8(11), entry.u8(12), entry.u8(13), entry.u8(14), entry.u8(15));
    return text;
}

// Returns false, with out untouched, when no GPT header lies at this sector size, so the caller
// can try another. Once the signature matches, implausible values throw instead.
bool readGPT(BlockDevice& device, std::uint64_t deviceBytes, std::uint64_t sectorSize, std::vector<Partition>& out)
{
    if (deviceBytes < 2 * sectorSize)
        return false;
    Bytes header = device.read(sectorSize, 92);
    ByteView view(header);
    if (std::string(header.begin(), header.begin() + 8) != "EFI PART")
        return false;
    std::uint64_t entriesLBA = view.u64(72);
    std::uint32_t count = view.u32(80);
    std::uint32_t entrySize = view.u32(84);
    // These limits keep the table at 4 MiB or less (1024 entries of 4096 bytes) and make each
    // entry long enough for the fields read below, which end at byte 48.
    if (count > maxGPTEntries || entrySize < 128 || entrySize > 4096 || entriesLBA > deviceBytes / sectorSize)
        throw NTFSError::corrupt("GPT-Partitionstabelle");
    std::uint64_t tableBytes = std::uint64_t(count) * entrySize;
    if (entriesLBA * sectorSize + tableBytes > deviceBytes)
        throw NTFSError::corrupt("GPT-Partitionstabelle");
    Bytes table = device.read(entriesLBA * sectorSize, std::ptrdiff_t(tableBytes));
    for (std::uint32_t i = 0; i < count; ++i) {
        ByteView entry = ByteView(table).slice(std::size_t(i) * entrySize, entrySize);
        bool unused = true;
        for (std::size_t b = 0; b < 16; ++b)
            unused = unused && entry.u8(b) == 0;
        // An all-zero type GUID marks a free slot. It is skipped but still counted, so a partition
        // in the third slot is number 3 even if the second is free.
        if (unused)
            continue;
        std::uint64_t first = entry.u64(32), last = entry.u64(40);
        if (last < first || last >= deviceBytes / sectorSize)
            throw NTFSError::corrupt("GPT-Partitionstabelle");
        // The last sector is inclusive, hence the + 1: sectors 2048 to 4095 of 512 bytes give
        // offset 1048576 and length 1048576.
        out.push_back({int(i + 1), first * sectorSize, (last - first + 1) * sectorSize, guidText(entry)});
    }
    return true;
}
} // namespace

std::vector<Partition> readPartitions(BlockDevice& device, std::uint64_t deviceBytes)
{
    std::vector<Partition> result;
    if (deviceBytes < 512)
        return result;
    Bytes sector = device.read(0, 512);
    ByteView view(sector);
    if (view.u16(510) != 0xAA55)
        return result;
    bool protective = false;
    for (int i = 0; i < 4; ++i)
        protective = protective || view.u8(mbrEntries + std::size_t(i) * mbrEntrySize + 4) == gptProtectiveType;
    if (protective) {
        // If neither sector size shows a GPT header, result is still empty and the MBR entries are
        // used.
        if (readGPT(device, deviceBytes, 512, result) || readGPT(device, deviceBytes, 4096, result))
            return result;
    }
    for (int i = 0; i < 4; ++i) {
        ByteView entry = view.slice(mbrEntries + std::size_t(i) * mbrEntrySize, mbrEntrySize);
        std::uint8_t type = entry.u8(4);
        // Held in 64 bits so that the sum and the multiplication by 512 below cannot wrap.
        std::uint64_t start = entry.u32(8), sectors = entry.u32(12);
        if (type == 0 || sectors == 0)
            continue;
        // A boot sector of a bare volume also ends in 55 AA; its "entries" are
        // code and would point off the device.
        if ((start + sectors) * 512 > deviceBytes)
            return {};
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", type);
        result.push_back({i + 1, start * 512, sectors * 512, text});
    }
    return result;
}

} // namespace brelvaro::device
