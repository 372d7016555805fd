/*
 * Translates between the stored $VOLUME_INFORMATION bytes and the struct, and handles the driver's
 * mark in the reserved bytes apart from it. Decoding and encoding in place touch only version and
 * flags, so a caller can decode a value, change a flag and encode it back over the same bytes
 * without losing the mark.
 */
#include "extension/ntfs/VolumeInformation.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/ntfs/MFTRecord.h"

namespace brelvaro::ntfs {

VolumeInformation VolumeInformation::decode(std::span<const std::uint8_t> value)
{
    device::ByteView view(value);
    view.need(0, bytes);
    return {view.u8(majorVersionAt), view.u8(minorVersionAt), view.u16(flagsAt)};
}

std::optional<VolumeInformation> VolumeInformation::fromRecord(const MFTRecord& volume)
{
    // The first attribute of this type settles the answer: if it is non-resident or too short the
    // result is none, and no later one is tried.
    for (const Attribute& attribute : volume.attributes)
        if (attribute.type == AttrType::volumeInformation)
            return attribute.isResident() && attribute.residentValue->size() >= bytes
                ? std::optional(decode(*attribute.residentValue))
                : std::nullopt;
    return std::nullopt;
}

device::Bytes VolumeInformation::encode() const
{
    // Starting from zeros means a freshly encoded value carries no driver mark.
    device::Bytes value(bytes, 0);
    encodeInto(value);
    return value;
}

void VolumeInformation::encodeInto(std::span<std::uint8_t> value) const
{
    value[majorVersionAt] = majorVersion;
    value[minorVersionAt] = minorVersion;
    device::setU16(value, flags, flagsAt);
}

VolumeInformation::DriverMark VolumeInformation::driverMark(std::span<const std::uint8_t> value)
{
    const std::uint64_t reserved = device::ByteView(value).u64(reservedAt);
    return reserved == 0 ? DriverMark::absent : reserved == driverTag ? DriverMark::present : DriverMark::foreign;
}

void VolumeInformation::setDriverMark(std::span<std::uint8_t> value, bool present)
{
    // Only zeros or our own tag may be overwritten, so setting and clearing are both without
    // effect on a foreign value.
    if (driverMark(value) != DriverMark::foreign)
        device::setU64(value, present ? driverTag : 0, reservedAt);
}

} // namespace brelvaro::ntfs
