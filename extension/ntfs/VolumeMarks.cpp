// The dirty bit and the driver's mark in record 3.
#include "extension/ntfs/VolumeMarks.h"

#include <span>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/VolumeInformation.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

namespace {
// The bytes of $VOLUME_INFORMATION in record 3's bytes.
std::span<std::uint8_t> volumeInformationBytes(device::Bytes& record)
{
    device::ByteView view(record);
    for (const RawAttr& raw : rawAttributes(record).attributes) {
        if (raw.type != AttrType::volumeInformation || raw.nonResident)
            continue;
        const std::size_t header = std::size_t(raw.offset);
        // A value too short for the fields leaves the loop and ends in the same corrupt error as a
        // missing one.
        if (view.u32(header + AttrField::valueLength) < VolumeInformation::bytes)
            break;
        // The value offset counts from the attribute's header: a header at 256 with value offset
        // 24 puts the value at 280. It comes from disk, so need checks the range before the span
        // is made.
        const std::size_t at = header + view.u16(header + AttrField::valueOffset);
        view.need(at, VolumeInformation::bytes);
        // The span points into record: writes through it change the caller's buffer, which must
        // outlive it and keep its size.
        return std::span(record).subspan(at, VolumeInformation::bytes);
    }
    throw device::NTFSError::corrupt("$Volume ohne Versionsangabe");
}
} // namespace

bool VolumeMarks::dirtyOnDisk()
{
    device::Bytes bytes = m_machinery.records().readRecordBytes(SystemRecord::volume);
    return VolumeInformation::decode(volumeInformationBytes(bytes)).isDirty();
}

void VolumeMarks::setDirty(bool dirty)
{
    RecordStore& records = m_machinery.records();
    records.requireWritable();
    device::Bytes bytes = records.readRecordBytes(SystemRecord::volume);
    const std::span<std::uint8_t> stored = volumeInformationBytes(bytes);
    VolumeInformation version = VolumeInformation::decode(stored);
    const std::uint16_t flags = version.flags;
    // Only the dirty bit changes and the other flags stay: clearing it turns 0x0003 into 0x0002.
    version.flags = dirty ? flags | VolumeInformation::dirty : flags & ~VolumeInformation::dirty;
    if (version.flags != flags) {
        // Encoding through stored changes bytes itself and skips the reserved part, so a driver
        // mark set there survives a change of the dirty bit.
        version.encodeInto(stored);
        records.writeRecord(SystemRecord::volume, bytes);
    }
}

bool VolumeMarks::driverMarkOnDisk()
{
    device::Bytes bytes = m_machinery.records().readRecordBytes(SystemRecord::volume);
    // A foreign value in the reserved bytes counts as no mark.
    return VolumeInformation::driverMark(volumeInformationBytes(bytes)) == VolumeInformation::DriverMark::present;
}

void VolumeMarks::markDriverUseAtFirstWrite()
{
    RecordStore& records = m_machinery.records();
    records.requireWritable();
    // The mark is durable before anything it stands for reaches the device.
    auto writeMark = [this] {
        // Writes nothing when record 3 already carries the mark; the sync follows either way.
        writeDriverMark(true);
        m_device.sync();
    };
    // Two ways to set the mark are handed over: writeMark reads, writes and syncs record 3 itself,
    // while markDriverUse only changes record bytes already in memory. writeMark holds this, so
    // the object must live as long as the store stays armed.
    records.armFirstWrite({writeMark, SystemRecord::volume, &markDriverUse});
}

void VolumeMarks::clearDriverMark()
{
    RecordStore& records = m_machinery.records();
    records.requireWritable();
    // Also a mark an earlier session left, which this mount has answered.
    records.disarmFirstWrite();
    // Comes after disarming, since a mark still armed could be set again by this very write.
    writeDriverMark(false);
}

void VolumeMarks::markDriverUse(device::Bytes& volumeRecord)
{
    VolumeInformation::setDriverMark(volumeInformationBytes(volumeRecord), true);
}

void VolumeMarks::writeDriverMark(bool marked)
{
    RecordStore& records = m_machinery.records();
    device::Bytes bytes = records.readRecordBytes(SystemRecord::volume);
    const std::span<std::uint8_t> stored = volumeInformationBytes(bytes);
    const VolumeInformation::DriverMark before = VolumeInformation::driverMark(stored);
    VolumeInformation::setDriverMark(stored, marked);
    // Comparing the state before and after skips the write both when the mark already stands as
    // wanted and when foreign bytes were left alone.
    if (VolumeInformation::driverMark(stored) != before)
        records.writeRecord(SystemRecord::volume, bytes);
}

} // namespace brelvaro::ntfs
