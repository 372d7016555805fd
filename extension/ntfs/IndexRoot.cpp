/*
 * Reads and builds the fixed part and node header that open an index root value. Decoding leaves
 * the entries alone; building an empty root encodes that front part first and then appends a bare
 * end entry.
 */
#include "extension/ntfs/IndexRoot.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/ntfs/IndexEntry.h"

namespace brelvaro::ntfs {

IndexRoot IndexRoot::decode(std::span<const std::uint8_t> value)
{
    device::ByteView view(value);
    view.need(0, headerBytes);
    return {view.u32(indexedTypeAt), view.u32(collationRuleAt), view.u32(blockBytesAt), view.u8(clustersPerBlockAt),
            IndexNodeHeader::decode(value, nodeAt)};
}

device::Bytes IndexRoot::empty(std::uint32_t indexedType, std::uint32_t collationRule, std::uint32_t blockBytes,
                       std::uint64_t clusterBytes)
{
    constexpr std::uint32_t endEntryBytes = IndexEntryField::minimumLength;
    IndexRoot root;
    root.indexedType = indexedType;
    root.collationRule = collationRule;
    root.blockBytes = blockBytes;
    // A 4096-byte block counts as 1 on 4096-byte clusters, but as 4096 / 512 = 8 on 65536-byte
    // clusters.
    root.clustersPerBlock = std::uint8_t(blockBytes >= clusterBytes ? blockBytes / clusterBytes : blockBytes / 512);
    // Node offsets count from the node header, so both are 16 + 16 = 32 although the whole value
    // is 48 bytes.
    root.node.entriesEnd = root.node.allocatedEnd = IndexNodeHeader::bytes + endEntryBytes;
    device::Bytes value = root.encode();
    // The added bytes are zero, so the end entry's reference and key length need no writes.
    value.resize(headerBytes + endEntryBytes, 0);
    device::setU16(value, std::uint16_t(endEntryBytes), headerBytes + IndexEntryField::length);
    device::setU16(value, indexEntryIsEnd, headerBytes + IndexEntryField::flags);
    return value;
}

device::Bytes IndexRoot::encode() const
{
    device::Bytes value(headerBytes, 0);
    device::setU32(value, indexedType, indexedTypeAt);
    device::setU32(value, collationRule, collationRuleAt);
    device::setU32(value, blockBytes, blockBytesAt);
    value[clustersPerBlockAt] = clustersPerBlock;
    node.encodeInto(value, nodeAt);
    return value;
}

} // namespace brelvaro::ntfs
