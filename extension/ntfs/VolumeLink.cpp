// Hard links: one more name for a file, one more $FILE_NAME in its record
// and one more entry in a directory. The record carries the name before an
// entry names it, so that a cut in between leaves a file with a name no
// directory lists, never an entry naming a record without that name.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordTimes.h"

namespace brelvaro::ntfs {

namespace {
// Windows gives no file more names than this.
constexpr std::uint16_t maxLinks = 1024;

std::uint16_t sequenceOf(const device::Bytes& record) { return device::ByteView(record).u16(RecordField::sequence); }

// value: the new $FILE_NAME; it takes the sizes from the record's data,
// since other drivers leave those of a record's names as they were at its
// creation.
bool addName(device::Bytes& record, device::Bytes& value, const UpcaseTable& upcase)
{
    if (std::optional<RepeatedSizes> sizes = repeatedSizes(record)) {
        device::setU64(value, sizes->allocated, FileNameValue::allocatedSizeAt);
        device::setU64(value, sizes->size, FileNameValue::dataSizeAt);
    }
    try {
        insertAttribute(encodeResidentAttribute(AttrType::fileName, "", value, 0, true), record, &upcase);
    } catch (const device::NTFSError& error) {
        if (error.kind() != device::NTFSError::Kind::unsupported)
            throw;
        return false;
    }
    adjustLinkCount(record, 1);
    return true;
}
} // namespace

void NTFSVolume::link(FileReference fileReference, FileReference directoryReference, std::string_view name)
{
    const std::uint64_t directory = recordOf(directoryReference);
    const std::uint64_t record = recordOf(fileReference);
    requireWritable();
    requireUnprotected(directory);
    requireUnprotected(directory, record);
    validateName(name);
    std::u16string units = device::utf16FromUTF8(name);

    device::Bytes bytes = readRecordBytes(record);
    MFTRecord parsed = parseRecord(bytes, record);
    if (!parsed.inUse() || parsed.baseRecord != 0)
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    if (parsed.isDirectory())
        throw device::NTFSError::notPermitted("Ordner haben nur einen Namen");
    FileRecords::bringNamesIntoBase(*this, record, bytes);
    std::vector<NameAttr> names = nameAttributes(bytes);
    auto model = std::find_if(names.begin(), names.end(), [](const NameAttr& n) {
        return n.nameSpace != FileNameValue::dos;
    });
    if (model == names.end())
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record) + " hat keinen Namen");
    if (device::ByteView(bytes).u16(RecordField::linkCount) >= maxLinks)
        throw device::NTFSError::tooManyLinks(std::string(name));

    DirIndex index(*this, directory);
    if (index.find(units))
        throw device::NTFSError::exists(std::string(name));

    // The sizes and times every name of the file repeats, under the new name.
    device::Bytes value = fileNameValueLike(*model, FileReference(directory, sequenceOf(index.recordBytes())), units);

    device::Bytes linked = bytes;
    if (!addName(linked, value, m_upcase)) {
        // A full record makes room by moving its content out to clusters.
        try {
            makeRoom(record, bytes, false);
        } catch (const device::NTFSError& error) {
            if (error.kind() != device::NTFSError::Kind::unsupported && error.kind() != device::NTFSError::Kind::noSpace)
                throw;
            throw device::NTFSError::tooManyLinks(std::string(name));
        }
        linked = bytes;
        if (!addName(linked, value, m_upcase))
            throw device::NTFSError::tooManyLinks(std::string(name));
    }
    const std::uint64_t now = ntfsTimeFromDate(m_clock.now());
    setStatusChangeTime(linked, now);
    FileRecords::writeBase(*this, record, linked);

    const std::uint64_t reference = FileReference(record, sequenceOf(linked)).pack();
    // Where taking the name back fails, the record keeps a name no entry
    // lists: harmless.
    enterName(index, directory, value, reference, now,
              [&] { FileRecords::writeBase(*this, record, bytes); });
    catchUpWhenDue();
}

} // namespace brelvaro::ntfs
