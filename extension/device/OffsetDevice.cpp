/*
 * Forwards reads and writes to an inner device after checking them against the window and adding
 * the window's start to the position.
 */
#include "extension/device/OffsetDevice.h"

#include <string>
#include <utility>

#include "extension/device/NTFSError.h"

namespace brelvaro::device {

OffsetDevice::OffsetDevice(std::shared_ptr<BlockDevice> inner, std::uint64_t offsetBytes, std::uint64_t lengthBytes)
    : m_inner(std::move(inner)), m_offsetBytes(offsetBytes), m_lengthBytes(lengthBytes)
{
}

void OffsetDevice::needInside(std::uint64_t position, std::size_t count, const char* what) const
{
    // The first test keeps the subtraction from wrapping, and subtracting avoids an overflowing
    // position + count. With a length of 1000 and position 900, a count of 100 passes and 101
    // throws.
    if (position > m_lengthBytes || count > m_lengthBytes - position)
        throw NTFSError::io(std::string(what) + " über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
}

void OffsetDevice::readInto(std::uint64_t position, std::span<std::uint8_t> out)
{
    if (out.empty())
        return;
    needInside(position, out.size(), "Lesen");
    m_inner->readInto(m_offsetBytes + position, out);
}

void OffsetDevice::write(std::span<const std::uint8_t> data, std::uint64_t position)
{
    // Checked before the empty case, so even an empty write throws on a read-only device.
    if (!isWritable())
        throw NTFSError::readOnly();
    if (data.empty())
        return;
    needInside(position, data.size(), "Schreiben");
    m_inner->write(data, m_offsetBytes + position);
}

} // namespace brelvaro::device
