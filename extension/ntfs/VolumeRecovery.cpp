// Giving back or naming again records in use that no directory lists, as a
// cut during create or remove leaves them: the repair's two answers.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"

namespace brelvaro::ntfs {

namespace {
MFTRecord unlistedBaseRecord(const device::Bytes& bytes, std::uint64_t record)
{
    MFTRecord parsed = parseRecord(bytes, record);
    if (!parsed.inUse() || parsed.baseRecord != 0)
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    return parsed;
}
} // namespace

void NTFSVolume::releaseUnlisted(std::uint64_t record)
{
    requireWritable();
    requireUnprotected(record);
    device::Bytes bytes = readRecordBytes(record);
    MFTRecord parsed = unlistedBaseRecord(bytes, record);
    freeRecord(record, bytes, parsed);
}

void NTFSVolume::adoptUnlisted(std::uint64_t record, std::uint64_t directory, std::string_view name)
{
    requireWritable();
    requireUnprotected(directory, record);
    validateName(name);
    const std::u16string units = entryName(name);
    device::Bytes bytes = readRecordBytes(record);
    MFTRecord parsed = unlistedBaseRecord(bytes, record);
    DirIndex index(*this, directory);
    if (index.find(units))
        throw device::NTFSError::exists(std::string(name));
    const std::uint16_t directorySequence = device::ByteView(index.recordBytes()).u16(RecordField::sequence);
    const FileReference parentReference(directory, directorySequence);

    // The times, sizes and attributes of a name it had, else new ones.
    std::vector<NameAttr> names = nameAttributes(bytes);
    device::Bytes value = names.empty()
        ? fileNameValue(parentReference, ntfsTimeFromDate(m_clock.now()), parsed.isDirectory(), units)
        : fileNameValueLike(names.front(), parentReference, units);

    // The record takes its new name before an entry names it: a cut in
    // between leaves it as unlisted as it was.
    removeNameAttributes(bytes, names);
    insertAttribute(encodeResidentAttribute(AttrType::fileName, "", value, 0, true), bytes, &m_upcase);
    device::setU16(bytes, 1, RecordField::linkCount);
    FileRecords::writeBase(*this, record, bytes);

    const std::uint64_t reference = FileReference(record, device::ByteView(bytes).u16(RecordField::sequence)).pack();
    enterName(index, directory, value, reference, ntfsTimeFromDate(m_clock.now()), {});
}

} // namespace brelvaro::ntfs
