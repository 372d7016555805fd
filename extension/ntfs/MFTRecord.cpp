/*
 * Turns the bytes of an MFT record into attributes. One checked walk over the attribute headers
 * serves three callers: the full parse, which decodes values and run lists; the test for an
 * attribute list, which looks at types only; and the raw listing, which notes positions. Lengths
 * and offsets come from disk, so they are checked against the bytes in use or the attribute before
 * data is taken by them.
 */
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/MFTRecord.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/RunList.h"

namespace brelvaro::ntfs {

namespace {
// The length counts UTF-16 units, hence twice as many bytes. A single unit of 0x80 or above drops
// the ASCII copy and converts the whole name from its start.
std::string attributeName(device::ByteView attribute)
{
    std::size_t nameLength = attribute.u8(AttrField::nameLength);
    if (nameLength == 0)
        return {};
    // Names are nearly always ASCII ($I30, $SDS, ...): no conversion needed.
    std::size_t offset = attribute.u16(AttrField::nameOffset);
    device::ByteView units = attribute.slice(offset, 2 * nameLength);
    std::string ascii(nameLength, '\0');
    for (std::size_t i = 0; i < nameLength; ++i) {
        std::uint16_t unit = units.u16(2 * i);
        if (unit >= 0x80)
            return attribute.utf16String(offset, nameLength);
        ascii[i] = char(unit);
    }
    return ascii;
}

// Steps through the attributes of a record, from the first-attribute offset
// to the end marker or the end of the bytes in use. Every length is checked
// before the walk steps by it; a bad one throws corrupt with lengthText(),
// which is built only then.
template <typename Text, typename Visit>
std::size_t walkAttributes(device::ByteView record, Text&& lengthText, Visit&& visit)
{
    std::size_t first = record.u16(RecordField::firstAttribute);
    std::size_t inUse = record.u32(RecordField::bytesInUse);
    std::size_t p = first;
    // Eight bytes cover the type and length read below. With fewer left the walk ends as if at the
    // marker, without an error.
    while (p + 8 <= inUse) {
        std::uint32_t type = record.u32(p);
        if (type == AttrType::end)
            break;
        std::size_t length = record.u32(p + AttrField::length);
        // The lower bound keeps the walk moving, since a length of 0 would repeat the same
        // attribute forever. The subtraction cannot wrap, because p is below inUse here.
        if (length < AttrField::minimumLength || length > inUse - p)
            throw device::NTFSError::corrupt(lengthText());
        visit(p, length, type);
        p += length;
    }
    return p;
}
} // namespace

MFTRecord parseRecord(const device::Bytes& record, std::uint64_t number)
{
    device::ByteView view(record);
    std::size_t first = view.u16(RecordField::firstAttribute);
    std::uint16_t flags = view.u16(RecordField::flags);
    std::size_t inUse = view.u32(RecordField::bytesInUse);
    // The walk trusts the bytes-in-use field as its limit, so it is first held to the real size of
    // the record.
    if (record.size() < inUse || first >= inUse)
        throw device::NTFSError::corrupt("MFT-Eintrag " + std::to_string(number) + ": Längenangaben");

    MFTRecord result;
    result.number = number;
    result.flags = flags;
    result.attributes.reserve(8); // a typical record holds four to six
    walkAttributes(view, [&] { return "MFT-Eintrag " + std::to_string(number) + ": Attributlänge"; },
                   [&](std::size_t at, std::size_t length, std::uint32_t) {
                       // subspan() does no checking of its own. It relies on the walk keeping the
                       // attribute within the bytes in use, and on the test above keeping those
                       // within the record.
                       result.attributes.push_back(parseAttribute(view.span().subspan(at, length)));
                   });
    result.sequence = view.u16(RecordField::sequence);
    // Only the record number of the base reference is kept; its sequence number is dropped.
    result.baseRecord = FileReference::unpack(view.u64(RecordField::baseReference)).record;
    return result;
}

// The bytes must begin at the attribute's header, as its offsets count from there. A resident
// attribute gets its value and equal data and initialized sizes; a non-resident one gets its sizes
// and decoded runs, and no value.
Attribute parseAttribute(std::span<const std::uint8_t> bytes)
{
    device::ByteView view(bytes);
    Attribute attribute;
    attribute.type = view.u32(AttrField::type);
    bool nonResident = view.u8(AttrField::nonResident) != 0;
    attribute.name = attributeName(view);
    attribute.flags = view.u16(AttrField::flags);
    if (!nonResident) {
        std::size_t valueLength = view.u32(AttrField::valueLength);
        std::size_t valueOffset = view.u16(AttrField::valueOffset);
        attribute.residentValue = view.bytes(valueOffset, valueLength);
        attribute.dataSize = attribute.initializedSize = valueLength;
        return attribute;
    }
    attribute.startVCN = view.u64(AttrField::startVCN);
    attribute.compressionUnit = view.u16(AttrField::compressionUnit);
    attribute.allocatedSize = view.u64(AttrField::allocatedSize);
    attribute.dataSize = view.u64(AttrField::dataSize);
    attribute.initializedSize = view.u64(AttrField::initializedSize);
    std::size_t runsOffset = view.u16(AttrField::runsOffset);
    // Asking for zero bytes tests just that the offset is not past the end, which subspan()
    // requires.
    view.need(runsOffset, 0);
    // An attribute split over several records has pieces that begin at a later VCN, so the decoder
    // is given this piece's first one.
    attribute.runs = decodeRuns(view.span().subspan(runsOffset), attribute.startVCN);
    return attribute;
}

// Decodes no names, values or runs. The walk goes on after a hit, so a bad length further along
// still throws.
bool hasAttributeList(const device::Bytes& record)
{
    bool listed = false;
    walkAttributes(device::ByteView(record), [] { return std::string("Attributlänge"); },
                   [&](std::size_t, std::size_t, std::uint32_t type) { listed = listed || type == AttrType::attributeList; });
    return listed;
}

// Entries hold offsets into the record, not copies of the attributes, so they go stale once bytes
// are inserted or removed before them. endOffset is where the walk stopped: at the end marker, or
// where too few bytes were left.
RawAttributes rawAttributes(const device::Bytes& record)
{
    device::ByteView view(record);
    RawAttributes result;
    result.attributes.reserve(8); // a typical record holds four to six
    std::size_t end = walkAttributes(view, [] { return std::string("Attributlänge"); }, [&](std::size_t at, std::size_t length, std::uint32_t type) {
        // Slicing first makes the name offset count from the attribute and keeps the name inside
        // it.
        device::ByteView attribute = view.slice(at, length);
        result.attributes.push_back({std::ptrdiff_t(at), std::ptrdiff_t(length), type, attributeName(attribute),
                                     attribute.u8(AttrField::nonResident) != 0});
    });
    result.endOffset = std::ptrdiff_t(end);
    return result;
}

} // namespace brelvaro::ntfs
