#pragma once
// Bounds-checked little-endian readers over a borrowed byte range.
// Offsets count from the view's first byte; every read that does not lie
// wholly inside the view throws NTFSError::corrupt. The view does not own its
// bytes: the buffer it was made from must outlive it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/Bytes.h"

class ByteView {
public:
    ByteView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    ByteView(const Bytes& bytes) : m_bytes(bytes.data(), bytes.size()) {}

    std::size_t size() const noexcept { return m_bytes.size(); }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    std::span<const std::uint8_t> span() const noexcept { return m_bytes; }

    std::uint8_t u8(std::size_t at) const;
    std::uint16_t u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    std::uint64_t u64(std::size_t at) const;
    Bytes bytes(std::size_t at, std::size_t count) const;
    // UTF-16LE units decoded to UTF-8; unpaired surrogates become U+FFFD.
    std::string utf16String(std::size_t at, std::size_t units) const;
    std::u16string utf16Units(std::size_t at, std::size_t units) const;
    ByteView slice(std::size_t at, std::size_t count) const;

    // Throws the reader's corrupt text unless [at, at + width) lies inside.
    void need(std::size_t at, std::size_t width) const;

private:
    std::span<const std::uint8_t> m_bytes;
};
