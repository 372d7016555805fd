#pragma once
// The marks record 3 carries in its $VOLUME_INFORMATION: the dirty bit,
// which belongs to Windows, and our driver's own mark that a session of it
// has the volume open for writing (see VolumeInformation). Reads and writes
// them through the volume's record store; the changes refuse a volume that
// is not prepared for writing. Belongs to the volume, which answers for it.
#include <cstdint>

#include "extension/device/BlockDevice.h"
#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

class VolumeMachinery;

class VolumeMarks {
public:
    VolumeMarks(VolumeMachinery& machinery, device::BlockDevice& device) : m_machinery(machinery), m_device(device) {}
    VolumeMarks(const VolumeMarks&) = delete;
    VolumeMarks& operator=(const VolumeMarks&) = delete;

    // The dirty bit as record 3 holds it now.
    bool dirtyOnDisk();
    // Sets or clears it; writes record 3 (and its mirror copy) only when it changes.
    void setDirty(bool dirty);
    // The driver's mark as record 3 holds it now.
    bool driverMarkOnDisk();
    // Arms the mark: it is written and made durable before the first write
    // of anything else reaches the device.
    void markDriverUseAtFirstWrite();
    // Disarms the mark and takes it away from record 3.
    void clearDriverMark();

private:
    // Sets or clears the driver's mark when the reserved bytes are ours.
    void writeDriverMark(bool marked);
    // The mark in bytes of record 3, unprotected.
    static void markDriverUse(device::Bytes& volumeRecord);

    VolumeMachinery& m_machinery;
    device::BlockDevice& m_device;
};

} // namespace brelvaro::ntfs
