#pragma once
// Bytes from the system's cryptographic random source.
#include <cstdint>
#include <span>

namespace brelvaro::framework {

void randomBytes(std::span<std::uint8_t> out);

} // namespace brelvaro::framework
