/*
 * Reads and writes the four time stamps at an offset the caller gives, with the same field offsets
 * in both directions.
 */
#include "extension/ntfs/FileTimes.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"

namespace brelvaro::ntfs {

FileTimes FileTimes::decode(std::span<const std::uint8_t> value, std::size_t at)
{
    device::ByteView view(value);
    // One check covers all four: from offset 8, value must reach byte 40.
    view.need(at, bytes);
    return {view.u64(at + createdAt), view.u64(at + modifiedAt), view.u64(at + changedAt), view.u64(at + accessedAt)};
}

void FileTimes::encodeInto(std::span<std::uint8_t> value, std::size_t at) const
{
    device::setU64(value, created, at + createdAt);
    device::setU64(value, modified, at + modifiedAt);
    device::setU64(value, changed, at + changedAt);
    device::setU64(value, accessed, at + accessedAt);
}

} // namespace brelvaro::ntfs
