#pragma once
// The LZNT1 decoder for compressed streams. A compression unit is stored as
// a sequence of chunks, each of at most 4,096 bytes of output: a 16-bit
// header (the stored length less 3 in its low 12 bits, bit 15 set when the
// chunk is compressed), then either the bytes as they are or groups of one
// flag byte and eight tokens, each a literal byte or a 16-bit back-reference
// into the chunk's output. Stateless; every length comes from disk and is
// checked before it is used.
#include <cstddef>
#include <cstdint>
#include <span>

namespace brelvaro::ntfs {

class Lznt1 {
public:
    static constexpr std::size_t chunkBytes = 4096;
    // Decodes the chunks in input into output, up to a header of 0, the end
    // of the input or a full output; returns the bytes produced. Throws
    // corrupt for a chunk that runs past the input or past 4,096 bytes of
    // output, a back-reference before the chunk's start, or more output than
    // the unit holds.
    static std::size_t decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
};

} // namespace brelvaro::ntfs
