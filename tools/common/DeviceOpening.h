#pragma once
// Opening the device a command-line tool was pointed at: an image file or a
// block device, optionally one partition of a whole-disk image or device.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/BlockDevice.h"

struct OpenedDevice {
    std::shared_ptr<BlockDevice> device;
    std::uint64_t sizeBytes = 0;
    std::int64_t sectorSize = 512;
};

// partition: 1-based number in the MBR or GPT of the device. Throws NTFSError
// (notFound with a German text when the partition does not exist).
OpenedDevice openToolDevice(const std::string& path, bool writable, std::optional<int> partition);
