#pragma once
// Little-endian writers for byte buffers. They have no error path.
// REQUIRES (setU*): the buffer holds the whole field.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "extension/device/Bytes.h"

namespace brelvaro::device {

void appendU16(Bytes& buffer, std::uint16_t value);
void appendU32(Bytes& buffer, std::uint32_t value);
void appendU64(Bytes& buffer, std::uint64_t value);
void setU16(std::span<std::uint8_t> buffer, std::uint16_t value, std::size_t at);
void setU32(std::span<std::uint8_t> buffer, std::uint32_t value, std::size_t at);
void setU64(std::span<std::uint8_t> buffer, std::uint64_t value, std::size_t at);
// Appends the UTF-16LE code units of a UTF-8 text: no terminator, no byte-order mark.
void appendUTF16(Bytes& buffer, std::string_view text);
void appendUTF16Units(Bytes& buffer, std::u16string_view units);

} // namespace brelvaro::device
