#pragma once
// A byte-addressed device. Positions and counts need no alignment: each
// implementation aligns internally. Implementations hold no cache.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extension/device/Bytes.h"

namespace brelvaro::device {

class BlockDevice {
public:
    virtual ~BlockDevice() = default;

    // Exactly count bytes from position; count <= 0 gives an empty buffer
    // without touching the device.
    virtual Bytes read(std::uint64_t position, std::ptrdiff_t count);
    // Fills out from position. The default goes through read(); devices that
    // can transfer straight into the caller's memory override it.
    virtual void readInto(std::uint64_t position, std::span<std::uint8_t> out);
    // Writes all of data or throws; readOnly when the device is not writable.
    virtual void write(std::span<const std::uint8_t> data, std::uint64_t position) = 0;
    virtual bool isWritable() const = 0;
    // Asks for durability of everything written so far; throws io when the
    // device cannot give it, or lost a write since it was opened. Devices
    // without a cache of their own below them do nothing.
    virtual void sync() {}

protected:
    // Implementations provide one of read() and readInto().
    BlockDevice() = default;
};

} // namespace brelvaro::device
