/*
 * Carries the figures FSVolumeOperations::volumeStatistics() returns, in blocks, bytes and files.
 */
#pragma once
// The statistics a volume reports for statfs.
#include <cstdint>
#include <string>

namespace brelvaro::framework {

// Numbers start at zero and nothing here derives one from another, so whoever fills it keeps the
// block and byte figures in agreement.
struct FSStatFSResult {
    std::string fileSystemTypeName;
    std::uint64_t blockSize = 0;
    std::uint64_t ioSize = 0;
    std::uint64_t totalBlocks = 0;
    std::uint64_t availableBlocks = 0;
    std::uint64_t freeBlocks = 0;
    std::uint64_t usedBlocks = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    std::uint64_t freeBytes = 0;
    std::uint64_t usedBytes = 0;
    std::uint64_t totalFiles = 0;
    std::uint64_t freeFiles = 0;
};

} // namespace brelvaro::framework
