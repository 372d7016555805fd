/*
 * Finds, builds and removes name attributes in the bytes of one record, and reads or changes the
 * sizes and link count that go with them. nameAttributes lists the names with their byte offsets,
 * namesToRemove picks from that list, and removeNameAttributes cuts the picked ones out. The
 * offsets hold only for the bytes they were read from, so any other edit that shifts attributes
 * calls for a fresh list. All work happens on the buffers passed in.
 */
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NameAttributes.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/StandardInformation.h"

namespace brelvaro::ntfs {

std::vector<NameAttr> nameAttributes(const device::Bytes& record)
{
    std::vector<NameAttr> names;
    for (const RawAttr& raw : rawAttributes(record).attributes) {
        if (raw.type != AttrType::fileName || raw.nonResident)
            continue;
        device::ByteView attribute = device::ByteView(record).slice(std::size_t(raw.offset), std::size_t(raw.length));
        // The value offset counts from the start of the attribute, not of the record, hence the
        // second slice.
        device::ByteView value = attribute.slice(attribute.u16(AttrField::valueOffset), attribute.u32(AttrField::valueLength));
        FileNameValue decoded = FileNameValue::decode(value.span());
        NameAttr name;
        name.offset = raw.offset;
        name.length = raw.length;
        // Only the record number is kept; namesToRemove compares it with its directory argument.
        name.parent = decoded.parent.record;
        name.nameSpace = decoded.nameSpace;
        name.name = std::move(decoded.name);
        // The encoded value is kept whole so that fileNameValueLike can decode it again as a
        // model.
        name.value = value.bytes(0, value.size());
        names.push_back(std::move(name));
    }
    return names;
}

device::Bytes fileNameValue(FileReference parent, std::uint64_t time, bool isDirectory, std::u16string_view name)
{
    FileNameValue value;
    value.parent = parent;
    value.times = FileTimes::allAt(time);
    value.attributes = isDirectory ? FileNameValue::directoryAttribute : StandardInformation::archiveAttribute;
    value.nameSpace = FileNameValue::posix;
    value.name = name;
    return value.encode();
}

device::Bytes fileNameValueLike(const NameAttr& model, FileReference parent, std::u16string_view name)
{
    FileNameValue value = FileNameValue::decode(model.value);
    value.parent = parent;
    value.nameSpace = FileNameValue::posix;
    value.name = name;
    return value.encode();
}

std::vector<NameAttr> namesToRemove(const std::vector<NameAttr>& names, std::uint64_t directory,
                                    std::u16string_view name)
{
    auto first = std::find_if(names.begin(), names.end(),
                              [&](const NameAttr& n) { return n.parent == directory && n.name == name; });
    if (first == names.end())
        throw device::NTFSError::corrupt("Datei kennt ihren Namen im Ordner nicht");
    std::vector<NameAttr> selected{*first};
    // 0xFF marks a namespace without a partner, so such a name is removed alone.
    std::uint8_t partner = first->nameSpace == FileNameValue::win32 ? FileNameValue::dos
        : first->nameSpace == FileNameValue::dos                     ? FileNameValue::win32
                                                               : 0xFF;
    if (partner != 0xFF) {
        // The partner is matched by directory and namespace only, because its spelling may differ
        // from the name asked for.
        auto other = std::find_if(names.begin(), names.end(),
                                  [&](const NameAttr& n) { return n.parent == directory && n.nameSpace == partner; });
        if (other != names.end())
            selected.push_back(*other);
    }
    return selected;
}

void removeNameAttributes(device::Bytes& record, std::vector<NameAttr> names)
{
    // Cutting bytes out shifts whatever follows them. With names at 152 and 264, removing 264
    // first leaves 152 valid.
    std::sort(names.begin(), names.end(), [](const NameAttr& a, const NameAttr& b) { return a.offset > b.offset; });
    for (const NameAttr& name : names)
        replaceBytes(record, std::size_t(name.offset), std::size_t(name.length), {});
}

std::optional<RepeatedSizes> repeatedSizes(const device::Bytes& record)
{
    const RawAttributes listed = rawAttributes(record);
    // Named data streams are passed over; their sizes do not count here.
    auto data = std::find_if(listed.attributes.begin(), listed.attributes.end(),
                             [](const RawAttr& a) { return a.type == AttrType::data && a.name.empty(); });
    if (data == listed.attributes.end())
        return std::nullopt;
    device::ByteView header = device::ByteView(record).slice(std::size_t(data->offset), std::size_t(data->length));
    RepeatedSizes sizes;
    if (data->nonResident) {
        sizes.allocated = header.u64(AttrField::allocatedSize);
        sizes.size = header.u64(AttrField::dataSize);
    } else {
        sizes.size = header.u32(AttrField::valueLength);
        // A resident value has no allocated size of its own, so its length is rounded up to 8: 13
        // gives 16, 16 stays 16, 0 stays 0.
        sizes.allocated = (sizes.size + 7) / 8 * 8;
    }
    return sizes;
}

void adjustLinkCount(device::Bytes& record, int delta)
{
    // The sum is a signed int so that it can fall below zero before the clamp: 1 link with delta
    // -2 gives -1, stored as 0.
    int links = device::ByteView(record).u16(RecordField::linkCount) + delta;
    device::setU16(record, std::uint16_t(std::max(links, 0)), RecordField::linkCount);
}

} // namespace brelvaro::ntfs
