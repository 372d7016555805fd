/*
 * Checks who uses the path first, so that a writable open is refused before the FileDevice is
 * created, then returns the whole file or a window on one partition.
 */
#include "tools/common/DeviceOpening.h"

#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/device/OffsetDevice.h"
#include "extension/device/PartitionTable.h"
#include "tools/common/DeviceUse.h"

namespace brelvaro::toolsupport {

OpenedDevice openToolDevice(const std::string& path, bool writable, std::optional<int> partition)
{
    const SystemTables tables = readSystemTables();
    std::optional<std::string> writer;
    if (writable) {
        if (std::optional<std::string> use = deviceInUse(path, tables))
            throw DeviceInUseError(*use + "; nichts verändert");
    } else {
        writer = deviceWriter(path, tables);
    }
    // The text from deviceWriter() can name the holder, so it is kept; the general one below fills
    // in only when that check found nothing.
    auto file = std::make_shared<device::FileDevice>(path, writable);
    if (file->besideWriter() && !writer)
        writer = "„" + path + "“ ist von einem anderen Programm zum Schreiben geöffnet";
    device::FileDevice::Geometry geometry = file->geometry();
    if (!partition)
        return {file, geometry.bytes, geometry.sectorSize, writer};
    for (const device::Partition& entry : device::readPartitions(*file, geometry.bytes)) {
        if (entry.number != *partition)
            continue;
        // The size becomes the partition's length, while the sector size stays that of the whole
        // device.
        auto window = std::make_shared<device::OffsetDevice>(file, entry.offsetBytes, entry.lengthBytes);
        return {window, entry.lengthBytes, geometry.sectorSize, writer};
    }
    throw device::NTFSError::notFound("Partition " + std::to_string(*partition) + " auf " + path);
}

} // namespace brelvaro::toolsupport
