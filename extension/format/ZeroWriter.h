#pragma once
// Zeroing of device ranges for the formatters, through one shared 1 MiB
// buffer, so the work follows the size of the range written and nothing else.
#include <cstdint>

class BlockDevice;

void writeZeros(BlockDevice& device, std::uint64_t position, std::uint64_t count);
