#pragma once
// Opening the device a command-line tool was pointed at: an image file or a
// block device, optionally one partition of a whole-disk image or device.
// A tool that writes gets the device to itself or is refused; a tool that
// only reads is told who may change the volume under it.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "extension/device/BlockDevice.h"

namespace brelvaro::toolsupport {

struct OpenedDevice {
    std::shared_ptr<device::BlockDevice> device;
    std::uint64_t sizeBytes = 0;
    std::int64_t sectorSize = 512;
    // Read-only opens: why the volume may change while it is read (a
    // mount for writing, another program writing), in German; else none.
    std::optional<std::string> writer;
};

// The volume is mounted or opened by another program; the German text
// names the holder and says that nothing was changed.
class DeviceInUseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// partition: 1-based number in the MBR or GPT of the device. Throws NTFSError
// (notFound with a German text when the partition does not exist), and
// DeviceInUseError when writable and the device is in use.
OpenedDevice openToolDevice(const std::string& path, bool writable, std::optional<int> partition);

} // namespace brelvaro::toolsupport
