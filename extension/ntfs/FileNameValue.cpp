/*
 * Turns the bytes of a name value into its fields and back, the fixed part at set offsets and the
 * UTF-16 name behind it, its length held in one byte.
 */
#include "extension/ntfs/FileNameValue.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"

namespace brelvaro::ntfs {

bool FileNameValue::isWhole(std::span<const std::uint8_t> value)
{
    // The size test comes first, as the unsigned subtraction would wrap on a shorter value. A name
    // of 3 units needs 66 + 6 bytes; with 71, 5 / 2 = 2 units fit and the value is refused.
    return value.size() >= fixedBytes && (value.size() - fixedBytes) / 2 >= value[nameLengthAt];
}

FileNameValue FileNameValue::decode(std::span<const std::uint8_t> value)
{
    device::ByteView view(value);
    FileNameValue decoded;
    decoded.parent = FileReference::unpack(view.u64(parentAt));
    decoded.times = FileTimes::decode(value, timesAt);
    decoded.allocatedSize = view.u64(allocatedSizeAt);
    decoded.dataSize = view.u64(dataSizeAt);
    decoded.attributes = view.u32(attributesAt);
    decoded.reparse = view.u32(reparseAt);
    decoded.nameSpace = view.u8(nameSpaceAt);
    decoded.name = view.utf16Units(nameAt, view.u8(nameLengthAt));
    return decoded;
}

device::Bytes FileNameValue::encode() const
{
    device::Bytes value(fixedBytes, 0);
    value.reserve(fixedBytes + 2 * name.size());
    encodeFixedPartInto(value);
    device::appendUTF16Units(value, name);
    return value;
}

void FileNameValue::encodeFixedPartInto(std::span<std::uint8_t> value) const
{
    device::setU64(value, parent.pack(), parentAt);
    times.encodeInto(value, timesAt);
    device::setU64(value, allocatedSize, allocatedSizeAt);
    device::setU64(value, dataSize, dataSizeAt);
    device::setU32(value, attributes, attributesAt);
    device::setU32(value, reparse, reparseAt);
    // Counts units, not bytes; 256 units would be stored as 0.
    value[nameLengthAt] = std::uint8_t(name.size());
    value[nameSpaceAt] = nameSpace;
}

} // namespace brelvaro::ntfs
