#include "ntfs/StandardInformation.h"

#include "device/ByteView.h"
#include "device/ByteWriter.h"

StandardInformation StandardInformation::decode(std::span<const std::uint8_t> value)
{
    ByteView view(value);
    view.need(0, minimumBytes);
    return {FileTimes::decode(value, timesAt), view.u32(attributesAt)};
}

Bytes StandardInformation::encode() const
{
    Bytes value(newValueBytes, 0);
    encodeInto(value);
    return value;
}

void StandardInformation::encodeInto(std::span<std::uint8_t> value) const
{
    times.encodeInto(value, timesAt);
    setU32(value, attributes, attributesAt);
}
