/*
 * Integers are split by shifts, lowest byte first, so the output does not depend on the host's
 * byte order. The append functions grow the buffer, while the set functions overwrite bytes
 * already in it.
 */
#include "extension/device/ByteWriter.h"

#include <cassert>

#include "extension/device/Unicode.h"

namespace brelvaro::device {

namespace {
template <typename T>
void appendLE(Bytes& buffer, T value)
{
    // One insert, so that a growing buffer grows once per field, not per byte.
    std::uint8_t bytes[sizeof(T)];
    // For the 16-bit value 0x1234, i = 0 stores 0x34 and i = 1 stores 0x12.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
    buffer.insert(buffer.end(), bytes, bytes + sizeof(T));
}

template <typename T>
void setLE(std::span<std::uint8_t> buffer, T value, std::size_t at)
{
    // The assert vanishes under NDEBUG, so keeping the field inside the buffer is the caller's
    // duty.
    assert(at + sizeof(T) <= buffer.size());
    for (std::size_t i = 0; i < sizeof(T); ++i)
        buffer[at + i] = std::uint8_t(value >> (8 * i));
}
} // namespace

void appendU16(Bytes& buffer, std::uint16_t value) { appendLE(buffer, value); }
void appendU32(Bytes& buffer, std::uint32_t value) { appendLE(buffer, value); }
void appendU64(Bytes& buffer, std::uint64_t value) { appendLE(buffer, value); }
void setU16(std::span<std::uint8_t> buffer, std::uint16_t value, std::size_t at) { setLE(buffer, value, at); }
void setU32(std::span<std::uint8_t> buffer, std::uint32_t value, std::size_t at) { setLE(buffer, value, at); }
void setU64(std::span<std::uint8_t> buffer, std::uint64_t value, std::size_t at) { setLE(buffer, value, at); }

void appendUTF16Units(Bytes& buffer, std::u16string_view units)
{
    // Two bytes a unit, reserved at once so that the appends below do not reallocate.
    buffer.reserve(buffer.size() + 2 * units.size());
    for (char16_t unit : units)
        appendU16(buffer, std::uint16_t(unit));
}

void appendUTF16(Bytes& buffer, std::string_view text)
{
    appendUTF16Units(buffer, utf16FromUTF8(text));
}

} // namespace brelvaro::device
