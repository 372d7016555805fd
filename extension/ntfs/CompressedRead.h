#pragma once
// Reading a compressed stream. Its clusters form compression units of
// 2^compressionUnit clusters: a unit with every cluster on disk is stored as
// it is, one of holes only reads as zeros, and one that ends in holes holds
// LZNT1 data in the clusters before them.
#include <cstdint>
#include <functional>
#include <span>

#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

// Reads the bytes the runs map at a stream offset into out, as they lie on disk.
using StoredReader = std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)>;

// The unit sizes the reader takes: 16 clusters of at most 4 KiB, as Windows writes them.
bool compressedLayoutReadable(std::uint64_t clusterSize, std::uint16_t compressionUnit);
// Reads out.size() bytes of the uncompressed stream from offset on.
// REQUIRES: compressedLayoutReadable(clusterSize, compressionUnit).
void readCompressedInto(const StoredReader& readStored, const RunList& runs, std::uint64_t clusterSize,
                        std::uint16_t compressionUnit, std::uint64_t offset, std::span<std::uint8_t> out);

} // namespace brelvaro::ntfs
