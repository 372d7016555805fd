#pragma once
// The file systems brelvaro-mkfs can lay down, one entry each.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "extension/device/BlockDevice.h"

namespace brelvaro::mkfscli {

struct FormatJob {
    device::BlockDevice& device;
    std::uint64_t totalBytes;
    std::ptrdiff_t sectorSize;
    std::string label;
    // Sectors in front of the volume on its disk: FAT32's hidden sectors,
    // exFAT's partition offset. 0 for an image that is the volume itself.
    std::uint32_t hiddenSectors;
    std::uint64_t clusterBytes = 0; // chosen with -c (NTFS only); 0: the format's own rule
};

struct FileSystemChoice {
    std::string_view name;       // as given with -t
    std::string_view shownName;  // in messages
    std::function<void(const FormatJob&)> format;
    std::function<std::string(std::string_view)> cleanLabel;
    std::size_t labelLimit;      // characters the label holds; longer ones are cut
    // Bytes the format will write, for the progress display; 0 when unknown.
    std::function<std::uint64_t(std::uint64_t totalBytes, std::ptrdiff_t sectorSize)> plannedBytes;
    // The cluster size the format would choose; throws the format's own
    // NTFSError for a size or sector size it refuses.
    std::function<std::uint64_t(std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::uint64_t chosen)> clusterBytes;
};

// Nothing when the name is unknown.
const FileSystemChoice* findFileSystem(std::string_view name);

} // namespace brelvaro::mkfscli
