// Whether a reference still names the file its record holds. A record is
// reused as soon as its file goes, under the next sequence number, so that
// whoever kept a reference across requests (a host's item, an open file)
// learns from the number that its file is gone and never reaches the next one.
#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfs {

namespace {
bool holds(FileReference file, std::uint16_t flags, std::uint16_t sequence, std::uint64_t baseRecord)
{
    return (flags & recordInUse) && (!file.checksSequence() || sequence == file.sequence) && baseRecord == 0;
}
} // namespace

FileReference NTFSVolume::current(std::uint64_t record)
{
    const device::Bytes bytes = readRecordBytes(record);
    const device::ByteView header(bytes);
    if (!(header.u16(RecordField::flags) & recordInUse))
        throw device::NTFSError::stale();
    return {record, header.u16(RecordField::sequence)};
}

MFTRecord NTFSVolume::currentRecord(FileReference file)
{
    MFTRecord record = readRecord(file.record);
    if (!holds(file, record.flags, record.sequence, record.baseRecord))
        throw device::NTFSError::stale();
    return record;
}

void NTFSVolume::requireCurrent(FileReference file)
{
    const device::Bytes bytes = readRecordBytes(file.record);
    const device::ByteView header(bytes);
    if (!holds(file, header.u16(RecordField::flags), header.u16(RecordField::sequence),
               FileReference::unpack(header.u64(RecordField::baseReference)).record))
        throw device::NTFSError::stale();
}

std::uint64_t NTFSVolume::recordOf(FileReference file)
{
    if (file.checksSequence())
        requireCurrent(file);
    return file.record;
}

} // namespace brelvaro::ntfs
