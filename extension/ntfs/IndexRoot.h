#pragma once
// The $INDEX_ROOT value: what an index is kept by and sorted in, the size of
// its INDX blocks, then the header of the root node and the root's entries.
// Directories keep theirs under directoryIndexName, by $FILE_NAME in
// file-name order.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "extension/device/Bytes.h"
#include "extension/ntfs/IndexNodeHeader.h"

namespace brelvaro::ntfs {

struct IndexRoot {
    static constexpr std::string_view directoryIndexName = "$I30";
    static constexpr std::uint32_t fileNameCollation = 0x01;

    // Field offsets.
    static constexpr std::size_t indexedTypeAt = 0;
    static constexpr std::size_t collationRuleAt = 4;
    static constexpr std::size_t blockBytesAt = 8;
    static constexpr std::size_t clustersPerBlockAt = 12;
    static constexpr std::size_t nodeAt = 16;
    // The fixed part and the node header, before the first entry.
    static constexpr std::size_t headerBytes = nodeAt + IndexNodeHeader::bytes;

    std::uint32_t indexedType = 0;   // an attribute type; 0 for a view index
    std::uint32_t collationRule = 0;
    std::uint32_t blockBytes = 0;
    // Clusters when a block holds whole ones, else 512-byte units.
    std::uint8_t clustersPerBlock = 0;
    IndexNodeHeader node;

    // Where the root's entries lie in the value.
    std::size_t entriesFrom() const { return nodeAt + node.firstEntry; }
    std::size_t entriesTo() const { return nodeAt + node.entriesEnd; }

    // Throws corrupt when value is shorter than headerBytes.
    static IndexRoot decode(std::span<const std::uint8_t> value);
    // A whole value with no entry but the end entry.
    static device::Bytes empty(std::uint32_t indexedType, std::uint32_t collationRule, std::uint32_t blockBytes,
                       std::uint64_t clusterBytes);
    // headerBytes long; the entries follow.
    device::Bytes encode() const;

    bool operator==(const IndexRoot&) const = default;
};

} // namespace brelvaro::ntfs
