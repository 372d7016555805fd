/*
 * Converts an index node's header between the struct and its 16 bytes on disk. Decoding checks
 * only that the header fits the buffer, not that the offsets it holds are in order or inside the
 * node.
 */
#include "extension/ntfs/IndexNodeHeader.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"

namespace brelvaro::ntfs {

IndexNodeHeader IndexNodeHeader::decode(std::span<const std::uint8_t> buffer, std::size_t at)
{
    device::ByteView view(buffer);
    view.need(at, bytes);
    return {view.u32(at + firstEntryAt), view.u32(at + entriesEndAt), view.u32(at + allocatedEndAt),
            view.u8(at + flagsAt)};
}

void IndexNodeHeader::encodeInto(std::span<std::uint8_t> buffer, std::size_t at) const
{
    device::setU32(buffer, firstEntry, at + firstEntryAt);
    device::setU32(buffer, entriesEnd, at + entriesEndAt);
    device::setU32(buffer, allocatedEnd, at + allocatedEndAt);
    // Writing the 8-bit flags as 32 bits is what zeroes the three bytes after them.
    device::setU32(buffer, flags, at + flagsAt);
}

void IndexNodeHeader::appendTo(device::Bytes& buffer) const
{
    buffer.resize(buffer.size() + bytes, 0);
    encodeInto(buffer, buffer.size() - bytes);
}

} // namespace brelvaro::ntfs
