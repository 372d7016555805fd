/*
 * Each default read is written in terms of the other, so a device that overrides neither would
 * recurse without end on its first non-empty request.
 */
#include "extension/device/BlockDevice.h"

#include <algorithm>

namespace brelvaro::device {

Bytes BlockDevice::read(std::uint64_t position, std::ptrdiff_t count)
{
    if (count <= 0)
        return {};
    Bytes result(static_cast<std::size_t>(count));
    readInto(position, result);
    return result;
}

void BlockDevice::readInto(std::uint64_t position, std::span<std::uint8_t> out)
{
    if (out.empty())
        return;
    Bytes bytes = read(position, std::ptrdiff_t(out.size()));
    std::copy(bytes.begin(), bytes.end(), out.begin());
}

} // namespace brelvaro::device
