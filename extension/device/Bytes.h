#pragma once
// The byte buffer every on-disk parser and serialiser works with.
#include <cstdint>
#include <vector>

namespace brelvaro::device {

using Bytes = std::vector<std::uint8_t>;

} // namespace brelvaro::device
