#pragma once
// The fixed part of an INDX block, one node of an index beyond its root:
// the signature, the update sequence that protects the block, the block's
// own VCN, then the node header. The entries follow.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extension/ntfs/IndexNodeHeader.h"

namespace brelvaro::ntfs {

struct IndexBlockHeader {
    // Field offsets.
    static constexpr std::size_t signatureAt = 0;
    static constexpr std::size_t updateSequenceOffsetAt = 4;
    static constexpr std::size_t updateSequenceCountAt = 6;
    static constexpr std::size_t logSequenceAt = 8;
    static constexpr std::size_t vcnAt = 16;
    static constexpr std::size_t nodeAt = 24;
    static constexpr std::size_t headerBytes = nodeAt + IndexNodeHeader::bytes;

    std::uint16_t updateSequenceOffset = 0;
    std::uint16_t updateSequenceCount = 0;
    std::uint64_t vcn = 0;
    IndexNodeHeader node;

    // Where the block's entries lie in it.
    std::size_t entriesFrom() const { return nodeAt + node.firstEntry; }
    std::size_t entriesTo() const { return nodeAt + node.entriesEnd; }

    // From a block whose fixups are applied. Throws corrupt when the block is
    // shorter than headerBytes; the signature is the fixup code's to check.
    static IndexBlockHeader decode(std::span<const std::uint8_t> block);
    // Writes the signature and the fields; the log sequence number is left
    // as it is. REQUIRES: block holds headerBytes.
    void encodeInto(std::span<std::uint8_t> block) const;

    bool operator==(const IndexBlockHeader&) const = default;
};

} // namespace brelvaro::ntfs
