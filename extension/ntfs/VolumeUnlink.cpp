// Removing a name from a file that is still open: the record stays in use,
// without names, until the last handle lets go of it. A crash in between
// leaves a nameless record, lost space that a check reports, never a name
// that points at freed clusters.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordTimes.h"

namespace brelvaro::ntfs {

bool NTFSVolume::unlink(FileReference directoryReference, std::string_view name)
{
    const std::uint64_t directory = recordOf(directoryReference);
    requireWritable();
    std::u16string units = entryName(name);
    DirIndex index(*this, directory);
    std::uint64_t record = recordToRemove(index, directory, name, units);

    device::Bytes bytes = readRecordBytes(record);
    MFTRecord parsed = parseRecord(bytes, record);
    if (parsed.isDirectory()) {
        // Directories are never kept open past their removal.
        remove(directory, name);
        return false;
    }
    FileRecords::bringNamesIntoBase(*this, record, bytes);
    std::vector<NameAttr> names = nameAttributes(bytes);
    std::vector<NameAttr> selected = namesToRemove(names, directory, units);

    removeEntries(index, selected);
    removeNameAttributes(bytes, selected);
    int links = std::max(0, int(device::ByteView(bytes).u16(RecordField::linkCount)) - int(selected.size()));
    device::setU16(bytes, std::uint16_t(links), RecordField::linkCount);
    const bool lastName = selected.size() == names.size();
    if (!lastName)
        setStatusChangeTime(bytes, ntfsTimeFromDate(m_clock.now()));
    FileRecords::writeBase(*this, record, bytes);
    return lastName;
}

void NTFSVolume::releaseUnlinked(std::uint64_t record)
{
    requireWritable();
    requireUnprotected(record);
    device::Bytes bytes = readRecordBytes(record);
    MFTRecord parsed = parseRecord(bytes, record);
    if (!parsed.inUse() || parsed.baseRecord != 0)
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    // Only a record that no directory can reach any more may go.
    if (!nameAttributes(bytes).empty())
        throw device::NTFSError::io("MFT-Eintrag " + std::to_string(record) + " hat noch einen Namen");

    freeRecord(record, bytes, parsed);
}

} // namespace brelvaro::ntfs
