// Writes through the store: the gate every write passes, MFT records with
// their fixups and their copy in $MFTMirr, and the write armed to go first.
#include <cassert>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTMirror.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordStore.h"

namespace brelvaro::ntfs {

void RecordStore::requireWritable() const
{
    if (!m_writable)
        throw device::NTFSError::readOnly();
}

void RecordStore::runFirstWrite()
{
    // The first write is on the device before anything that follows it.
    // When it fails, the next write tries again.
    FirstWrite first = *std::move(m_firstWrite);
    m_firstWrite.reset();
    struct Rearm {
        std::optional<FirstWrite>& armed;
        FirstWrite& first;
        bool written = false;
        ~Rearm()
        {
            if (!written && !armed)
                armed = std::move(first);
        }
    } rearm{m_firstWrite, first};
    first.write();
    rearm.written = true;
}

void RecordStore::writeRecord(std::uint64_t number, const device::Bytes& bytes)
{
    assert(bytes.size() == std::size_t(m_recordBytes));
    device::Bytes disk = bytes;
    // When the first write is armed for this record, it goes ahead in a
    // write of its own and its change then stays in this one.
    if (m_firstWrite && number == m_firstWrite->record) {
        const std::function<void(device::Bytes&)> amend = m_firstWrite->amend;
        runFirstWrite();
        amend(disk);
    }
    // Callers often write one record twice from the same bytes, and a fresh
    // record may meet the number its slot already carries: the sequence
    // number always moves on from the one on disk.
    const std::uint64_t at = number * m_recordBytes;
    device::Bytes onDisk(fixupStride);
    readMetadataInto(m_mftRuns, at, onDisk);
    continueSequence(disk, onDisk);
    protectFixups(disk);
    writeRuns(m_mftRuns, at, disk);
    writeMirror(number, disk);
}

void RecordStore::writeMirror(std::uint64_t number, const device::Bytes& protectedRecord)
{
    const std::uint64_t mirrored = MFTMirror::recordCount(m_clusterBytes, m_recordBytes);
    if (number >= mirrored)
        return;
    const MFTRecord mirrorRecord = parseRecord(readRecordBytes(MFTMirror::record), MFTMirror::record);
    std::optional<AttrStream> mirror = streamOf(mirrorRecord.attributes, AttrType::data, "");
    if (!mirror || mirror->residentValue)
        return;
    // A mirror smaller than usual holds only what fits.
    if ((number + 1) * m_recordBytes > mirror->dataSize)
        return;
    writeRuns(mirror->runs, number * m_recordBytes, protectedRecord);
}

} // namespace brelvaro::ntfs
