#pragma once
// Counting set bits of the allocation bitmaps (bit i of byte k is item 8k + i).
#include <cstdint>
#include <span>

namespace brelvaro::ntfs {

// Set bits among the first bitLimit bits of bytes.
std::uint64_t countSetBits(std::span<const std::uint8_t> bytes, std::uint64_t bitLimit);

} // namespace brelvaro::ntfs
