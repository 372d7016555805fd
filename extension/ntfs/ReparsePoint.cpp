/*
 * Converts a reparse point between its stored bytes and its fields. Parsing checks the whole value
 * first, then cuts it to the stated data length, and from there either keeps the data of a foreign
 * tag untouched or takes the two paths of a link out of the path buffer. Encoding lays the same
 * parts out again and fills in the data length last, when the size is known.
 */
#include "extension/ntfs/ReparsePoint.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"

namespace brelvaro::ntfs {

namespace {
[[noreturn]] void damaged(const std::string& what)
{
    throw device::NTFSError::corrupt("Analysepunkt: " + what);
}

std::u16string pathAt(device::ByteView paths, std::size_t offset, std::size_t length, const char* which)
{
    if (length % 2 != 0)
        damaged(std::string(which) + " mit ungerader Länge");
    // The offset is tested first so that the subtraction cannot wrap around. In a buffer of 20
    // bytes, offset 12 leaves 8, so a length of 10 is refused.
    if (offset > paths.size() || length > paths.size() - offset)
        damaged(std::string(which) + " außerhalb der Daten");
    return paths.utf16Units(offset, length / 2);
}
} // namespace

ReparsePoint ReparsePoint::parse(std::span<const std::uint8_t> bytes)
{
    device::ByteView value(bytes);
    if (value.size() < ReparseField::header)
        damaged("zu kurz");
    if (value.size() > maxValueBytes)
        damaged("zu lang");
    ReparsePoint point;
    point.tag = value.u32(ReparseField::tag);
    const std::size_t dataLength = value.u16(ReparseField::dataLength);
    if (dataLength > value.size() - ReparseField::header)
        damaged("Datenlänge " + std::to_string(dataLength) + " größer als der Wert");
    // The slice keeps the header, so the field offsets still count from the start of the value;
    // bytes beyond the stated length are ignored.
    device::ByteView data = value.slice(0, ReparseField::header + dataLength);
    if (!point.isLink()) {
        point.otherData = data.bytes(ReparseField::header, dataLength);
        return point;
    }
    const std::size_t pathsAt =
        point.tag == symbolicLinkTag ? ReparseField::symbolicLinkPaths : ReparseField::mountPointPaths;
    // This also covers the fixed fields read below: the four path offsets and lengths end at byte
    // 16, the flags of a symbolic link at 20.
    if (data.size() < pathsAt)
        damaged("Kopf des Verweises unvollständig");
    if (point.tag == symbolicLinkTag)
        point.flags = data.u32(ReparseField::linkFlags);
    device::ByteView paths = data.slice(pathsAt, data.size() - pathsAt);
    point.substituteName = pathAt(paths, data.u16(ReparseField::substituteOffset),
                                  data.u16(ReparseField::substituteLength), "Ersatzname");
    point.printName =
        pathAt(paths, data.u16(ReparseField::printOffset), data.u16(ReparseField::printLength), "Anzeigename");
    return point;
}

device::Bytes ReparsePoint::encode() const
{
    device::Bytes value;
    device::appendU32(value, tag);
    device::appendU16(value, 0); // data length, set below
    device::appendU16(value, 0);
    if (!isLink()) {
        value.insert(value.end(), otherData.begin(), otherData.end());
    } else {
        // The substitute name first, the print name after it; readers go by the offsets.
        const std::size_t substituteBytes = 2 * substituteName.size();
        // Offsets and lengths are in bytes, not characters. Names of 5 and 3 characters give
        // offset 0, length 10, offset 10, length 6.
        device::appendU16(value, 0);
        device::appendU16(value, std::uint16_t(substituteBytes));
        device::appendU16(value, std::uint16_t(substituteBytes));
        device::appendU16(value, std::uint16_t(2 * printName.size()));
        if (tag == symbolicLinkTag)
            device::appendU32(value, flags);
        device::appendUTF16Units(value, substituteName);
        device::appendUTF16Units(value, printName);
    }
    // The data length leaves out the 8-byte header. For a junction with those names it is 8 + 10 +
    // 6 = 24; a symbolic link has 4 more for its flags.
    device::setU16(value, std::uint16_t(value.size() - ReparseField::header), ReparseField::dataLength);
    return value;
}

} // namespace brelvaro::ntfs
