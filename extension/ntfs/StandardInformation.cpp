/*
 * Reads and writes the times and attribute bits at their fixed offsets in the value.
 */
#include "extension/ntfs/StandardInformation.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"

namespace brelvaro::ntfs {

StandardInformation StandardInformation::decode(std::span<const std::uint8_t> value)
{
    device::ByteView view(value);
    // Covers the 4 attribute bytes at offset 32, the last field read.
    view.need(0, minimumBytes);
    return {FileTimes::decode(value, timesAt), view.u32(attributesAt)};
}

device::Bytes StandardInformation::encode() const
{
    // Zero-filled because encodeInto() sets nothing past byte 35.
    device::Bytes value(newValueBytes, 0);
    encodeInto(value);
    return value;
}

void StandardInformation::encodeInto(std::span<std::uint8_t> value) const
{
    times.encodeInto(value, timesAt);
    device::setU32(value, attributes, attributesAt);
}

} // namespace brelvaro::ntfs
