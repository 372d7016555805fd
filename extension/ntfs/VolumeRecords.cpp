// Reading MFT records, with their copy in $MFTMirr, and following attribute lists.
#include <algorithm>
#include <cstring>
#include <utility>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTMirror.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfs {

MFTRecord NTFSVolume::readRecord(std::uint64_t number)
{
    return parseRecord(readRecordBytes(number), number);
}

// Spends the caller's record: without an attribute list its attributes are moved out instead of
// copied, otherwise the const overload gathers them.
std::vector<Attribute> NTFSVolume::allAttributes(MFTRecord&& record)
{
    bool listed = std::any_of(record.attributes.begin(), record.attributes.end(),
                              [](const Attribute& a) { return a.type == AttrType::attributeList; });
    return listed ? allAttributes(std::as_const(record)) : std::move(record.attributes);
}

// Returns the base record's own attributes, the list attribute included, followed by those of its
// extension records. Extensions are read one level deep: a list found inside one is kept as an
// attribute but not followed.
std::vector<Attribute> NTFSVolume::allAttributes(const MFTRecord& record)
{
    auto list = std::find_if(record.attributes.begin(), record.attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::attributeList; });
    if (list == record.attributes.end())
        return record.attributes;

    // The list is read through a stream like other attribute content; its size is checked first,
    // so that a damaged length cannot ask for a huge buffer.
    std::optional<AttrStream> listStream = stream({*list}, AttrType::attributeList, list->name);
    if (listStream->dataSize > maxAttributeListBytes)
        throw device::NTFSError::corrupt("Attributliste zu groß");
    const std::vector<std::uint64_t> extensions = AttributeList::parse(read(*listStream, 0)).extensionRecords(record.number);

    std::vector<Attribute> result = record.attributes;
    for (std::uint64_t number : extensions) {
        MFTRecord extension = readRecord(number);
        // A list that leads to a free record, or to one of another file, is damaged.
        if (!extension.inUse() || extension.baseRecord != record.number)
            throw device::NTFSError::corrupt("Attributliste nennt fremden MFT-Eintrag " + std::to_string(number));
        // Moving is fine here because the extension record is a local that ends with this pass,
        // while the base record above is const and had to be copied.
        result.insert(result.end(), std::make_move_iterator(extension.attributes.begin()),
                      std::make_move_iterator(extension.attributes.end()));
    }
    return result;
}

} // namespace brelvaro::ntfs
