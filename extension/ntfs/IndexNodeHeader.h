#pragma once
// The header of one index node: where its entries begin and end and how far
// the node may grow, counted from the header itself. It follows the fixed
// part of an $INDEX_ROOT value and of an INDX block (IndexRoot,
// IndexBlockHeader), which say where.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

struct IndexNodeHeader {
    // Field offsets from the header.
    static constexpr std::size_t firstEntryAt = 0;
    static constexpr std::size_t entriesEndAt = 4;
    static constexpr std::size_t allocatedEndAt = 8;
    static constexpr std::size_t flagsAt = 12;
    static constexpr std::size_t bytes = 16;
    // In flags: the node's entries have child nodes.
    static constexpr std::uint8_t hasChildren = 0x01;

    std::uint32_t firstEntry = bytes;
    std::uint32_t entriesEnd = bytes;
    std::uint32_t allocatedEnd = bytes;
    std::uint8_t flags = 0;

    // Throws corrupt unless the header lies inside buffer from at.
    static IndexNodeHeader decode(std::span<const std::uint8_t> buffer, std::size_t at);
    // REQUIRES: buffer holds the header from at. The three bytes after the
    // flags are zero.
    void encodeInto(std::span<std::uint8_t> buffer, std::size_t at) const;
    // Appends the bytes of the header.
    void appendTo(device::Bytes& buffer) const;

    bool operator==(const IndexNodeHeader&) const = default;
};

} // namespace brelvaro::ntfs
