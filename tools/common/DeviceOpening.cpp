/*
 * Opens the file or device and, if a partition is asked for, wraps it in a window covering just
 * that partition.
 */
#include "DeviceOpening.h"

#include "device/FileDevice.h"
#include "device/NTFSError.h"
#include "device/OffsetDevice.h"
#include "device/PartitionTable.h"

OpenedDevice openToolDevice(const std::string& path, bool writable, std::optional<int> partition)
{
    auto file = std::make_shared<FileDevice>(path, writable);
    FileDevice::Geometry geometry = file->geometry();
    if (!partition)
        return {file, geometry.bytes, geometry.sectorSize};
    for (const Partition& entry : readPartitions(*file, geometry.bytes)) {
        // Matched by the entry's own number, not by its position in the list.
        if (entry.number != *partition)
            continue;
        auto window = std::make_shared<OffsetDevice>(file, entry.offsetBytes, entry.lengthBytes);
        // The size is the partition's, while the sector size stays that of the underlying device.
        return {window, entry.lengthBytes, geometry.sectorSize};
    }
    throw NTFSError::notFound("Partition " + std::to_string(*partition) + " auf " + path);
}
