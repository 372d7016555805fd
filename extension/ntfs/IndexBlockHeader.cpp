/*
 * Converts the fixed part of an INDX block to and from its fields, leaving the node header at byte
 * 24 to IndexNodeHeader.
 */
#include "extension/ntfs/IndexBlockHeader.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"

namespace brelvaro::ntfs {

IndexBlockHeader IndexBlockHeader::decode(std::span<const std::uint8_t> block)
{
    device::ByteView view(block);
    // Checked once for the whole header, before any field is read.
    view.need(0, headerBytes);
    return {view.u16(updateSequenceOffsetAt), view.u16(updateSequenceCountAt), view.u64(vcnAt),
            IndexNodeHeader::decode(block, nodeAt)};
}

void IndexBlockHeader::encodeInto(std::span<std::uint8_t> block) const
{
    // Exactly four characters, without the literal's closing zero.
    std::copy_n("INDX", 4, block.begin() + signatureAt);
    device::setU16(block, updateSequenceOffset, updateSequenceOffsetAt);
    device::setU16(block, updateSequenceCount, updateSequenceCountAt);
    device::setU64(block, vcn, vcnAt);
    node.encodeInto(block, nodeAt);
}

} // namespace brelvaro::ntfs
