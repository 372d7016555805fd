// Writes of a writable volume, the driver's mark ahead of the first, and MFT
// records with their mirror copy.
#include <algorithm>
#include <cassert>

#include "device/NTFSError.h"
#include "ntfs/Fixups.h"
#include "ntfs/MFTMirror.h"
#include "ntfs/NTFSVolume.h"

void NTFSVolume::requireWritable() const
{
    if (!m_writable)
        throw NTFSError::readOnly();
}

void NTFSVolume::writeRuns(const RunList& runs, std::uint64_t offset, std::span<const std::uint8_t> data)
{
    requireWritable();
    if (data.empty())
        return;
    if (m_driverMarkPending)
        writePendingDriverMark();
    m_records.writeRuns(runs, offset, data);
}

void NTFSVolume::writePendingDriverMark()
{
    // The mark is durable before anything it stands for reaches the device.
    // Its own write comes through writeRuns, unarmed; when it fails, the
    // next write tries again.
    m_driverMarkPending = false;
    struct Rearm {
        bool& pending;
        bool written = false;
        ~Rearm() { pending = pending || !written; }
    } rearm{m_driverMarkPending};
    writeDriverMark(true);
    m_device->sync();
    rearm.written = true;
}

void NTFSVolume::writeRecord(std::uint64_t number, const Bytes& bytes)
{
    assert(bytes.size() == std::size_t(m_mftRecordSize));
    Bytes disk = bytes;
    // When the first write is $Volume's own, the mark goes ahead in a write
    // of its own and then stays in this one.
    if (m_driverMarkPending && number == SystemRecord::volume) {
        writePendingDriverMark();
        markDriverUse(disk);
    }
    // Callers often write one record twice from the same bytes, and a fresh
    // record may meet the number its slot already carries: the sequence
    // number always moves on from the one on disk.
    const std::uint64_t at = number * std::uint64_t(m_mftRecordSize);
    Bytes onDisk(fixupStride);
    m_records.readMetadataInto(m_records.mftRuns(), at, onDisk);
    continueSequence(disk, onDisk);
    protectFixups(disk);
    writeRuns(m_records.mftRuns(), at, disk);
    writeMirror(number, disk);
}

void NTFSVolume::writeMirror(std::uint64_t number, const Bytes& protectedRecord)
{
    const std::uint64_t recordSize = std::uint64_t(m_mftRecordSize);
    const std::uint64_t mirrored = MFTMirror::recordCount(std::uint64_t(m_clusterSize), recordSize);
    if (number >= mirrored)
        return;
    std::optional<AttrStream> mirror = stream(readRecord(MFTMirror::record).attributes, AttrType::data, "");
    if (!mirror || mirror->residentValue)
        return;
    // A mirror smaller than usual holds only what fits.
    if ((number + 1) * recordSize > mirror->dataSize)
        return;
    writeRuns(mirror->runs, number * recordSize, protectedRecord);
}
