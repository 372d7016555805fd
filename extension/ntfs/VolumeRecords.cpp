// Reading MFT records, with their copy in $MFTMirr, and following attribute lists.
#include <algorithm>
#include <cstring>
#include <utility>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "ntfs/FileReference.h"
#include "ntfs/Fixups.h"
#include "ntfs/MFTMirror.h"
#include "ntfs/NTFSVolume.h"

namespace {
namespace AttrListField {
constexpr std::size_t length = 4;
constexpr std::size_t reference = 16;
constexpr std::size_t minimumLength = 26;
} // namespace AttrListField
} // namespace

MFTRecord NTFSVolume::readRecord(std::uint64_t number)
{
    return parseRecord(readRecordBytes(number), number);
}

std::vector<Attribute> NTFSVolume::allAttributes(MFTRecord&& record)
{
    bool listed = std::any_of(record.attributes.begin(), record.attributes.end(),
                              [](const Attribute& a) { return a.type == AttrType::attributeList; });
    return listed ? allAttributes(std::as_const(record)) : std::move(record.attributes);
}

std::vector<Attribute> NTFSVolume::allAttributes(const MFTRecord& record)
{
    auto list = std::find_if(record.attributes.begin(), record.attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::attributeList; });
    if (list == record.attributes.end())
        return record.attributes;

    std::optional<AttrStream> listStream = stream({*list}, AttrType::attributeList, list->name);
    if (listStream->dataSize > maxAttributeListBytes)
        throw NTFSError::corrupt("Attributliste zu groß");
    Bytes content = read(*listStream, 0);
    ByteView view(content);

    std::vector<std::uint64_t> extensions;
    std::size_t offset = 0;
    while (offset + AttrListField::minimumLength <= content.size()) {
        std::size_t length = view.u16(offset + AttrListField::length);
        if (length < AttrListField::minimumLength)
            break;
        std::uint64_t reference = FileReference::unpack(view.u64(offset + AttrListField::reference)).record;
        if (reference != record.number && std::find(extensions.begin(), extensions.end(), reference) == extensions.end())
            extensions.push_back(reference);
        offset += length;
    }

    std::vector<Attribute> result = record.attributes;
    for (std::uint64_t number : extensions) {
        MFTRecord extension = readRecord(number);
        result.insert(result.end(), std::make_move_iterator(extension.attributes.begin()),
                      std::make_move_iterator(extension.attributes.end()));
    }
    return result;
}
