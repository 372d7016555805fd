/*
 * Overwrites a byte range of a device with zeros, piece by piece from a single constant buffer.
 */
#include "extension/format/ZeroWriter.h"

#include <algorithm>
#include <span>

#include "extension/device/BlockDevice.h"

namespace brelvaro::format {

namespace {
constexpr std::uint64_t pieceBytes = 1048576;
}

void writeZeros(device::BlockDevice& device, std::uint64_t position, std::uint64_t count)
{
    static const device::Bytes zeros(pieceBytes, 0);
    while (count > 0) {
        // The last piece may be shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB. A count of 0 writes
        // nothing.
        std::uint64_t piece = std::min(count, pieceBytes);
        device.write(std::span<const std::uint8_t>(zeros.data(), std::size_t(piece)), position);
        position += piece;
        count -= piece;
    }
}

} // namespace brelvaro::format
