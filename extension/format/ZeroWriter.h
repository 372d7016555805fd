#pragma once
// Zeroing of device ranges for the formatters, through one shared 1 MiB
// buffer, so the work follows the size of the range written and nothing else.
#include <cstdint>

namespace brelvaro::device {
class BlockDevice;
}

namespace brelvaro::format {

void writeZeros(device::BlockDevice& device, std::uint64_t position, std::uint64_t count);

} // namespace brelvaro::format
