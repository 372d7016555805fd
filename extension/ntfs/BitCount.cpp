/*
 * Counts in three steps: eight bytes at a time, then the remaining whole bytes, then the low bits
 * of a partial last byte. If bytes ends before bitLimit, only the bits present are counted.
 */
#include "extension/ntfs/BitCount.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brelvaro::ntfs {

std::uint64_t countSetBits(std::span<const std::uint8_t> bytes, std::uint64_t bitLimit)
{
    std::size_t wholeBytes = std::size_t(std::min<std::uint64_t>(bytes.size(), bitLimit / 8));
    std::uint64_t count = 0;
    std::size_t i = 0;
    // Whole words first: bitmaps of large volumes run to hundreds of MiB.
    for (; i + 8 <= wholeBytes; i += 8) {
        std::uint64_t word;
        // Copying avoids an unaligned read; byte order does not affect the count.
        std::memcpy(&word, bytes.data() + i, 8);
        count += std::uint64_t(std::popcount(word));
    }
    for (; i < wholeBytes; ++i)
        count += std::uint64_t(std::popcount(bytes[i]));
    // With bitLimit 11, one whole byte is counted and the mask 0x07 keeps bits 0 to 2 of the next.
    if (wholeBytes < bytes.size() && bitLimit % 8 != 0 && wholeBytes == bitLimit / 8)
        count += std::uint64_t(std::popcount(std::uint8_t(bytes[wholeBytes] & ((1u << (bitLimit % 8)) - 1))));
    return count;
}

} // namespace brelvaro::ntfs
