#include "DeviceOpening.h"

#include "DeviceUse.h"
#include "device/FileDevice.h"
#include "device/NTFSError.h"
#include "device/OffsetDevice.h"
#include "device/PartitionTable.h"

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
    auto file = std::make_shared<brelvaro::device::FileDevice>(path, writable);
    if (file->besideWriter() && !writer)
        writer = "„" + path + "“ ist von einem anderen Programm zum Schreiben geöffnet";
    brelvaro::device::FileDevice::Geometry geometry = file->geometry();
    if (!partition)
        return {file, geometry.bytes, geometry.sectorSize, writer};
    for (const brelvaro::device::Partition& entry : brelvaro::device::readPartitions(*file, geometry.bytes)) {
        if (entry.number != *partition)
            continue;
        auto window = std::make_shared<brelvaro::device::OffsetDevice>(file, entry.offsetBytes, entry.lengthBytes);
        return {window, entry.lengthBytes, geometry.sectorSize, writer};
    }
    throw brelvaro::device::NTFSError::notFound("Partition " + std::to_string(*partition) + " auf " + path);
}
