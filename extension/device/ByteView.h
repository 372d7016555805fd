#pragma once
// Bounds-checked little-endian readers over a borrowed byte range.
// Offsets count from the view's first byte; every read that does not lie
// wholly inside the view throws NTFSError::corrupt. The view does not own its
// bytes: the buffer it was made from must outlive it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "extension/device/Bytes.h"

namespace brelvaro::device {

class ByteView {
public:
    ByteView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    ByteView(const Bytes& bytes) : m_bytes(bytes.data(), bytes.size()) {}

    std::size_t size() const noexcept { return m_bytes.size(); }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    std::span<const std::uint8_t> span() const noexcept { return m_bytes; }

    std::uint8_t u8(std::size_t at) const
    {
        need(at, 1);
        return m_bytes[at];
    }
    std::uint16_t u16(std::size_t at) const
    {
        need(at, 2);
        return std::uint16_t(m_bytes[at] | m_bytes[at + 1] << 8);
    }
    std::uint32_t u32(std::size_t at) const
    {
        need(at, 4);
        return std::uint32_t(m_bytes[at]) | std::uint32_t(m_bytes[at + 1]) << 8
            | std::uint32_t(m_bytes[at + 2]) << 16 | std::uint32_t(m_bytes[at + 3]) << 24;
    }
    std::uint64_t u64(std::size_t at) const
    {
        need(at, 8);
        return std::uint64_t(u32(at)) | std::uint64_t(u32(at + 4)) << 32;
    }
    Bytes bytes(std::size_t at, std::size_t count) const;
    // UTF-16LE units decoded to UTF-8; unpaired surrogates become U+FFFD.
    std::string utf16String(std::size_t at, std::size_t units) const;
    std::u16string utf16Units(std::size_t at, std::size_t units) const;
    ByteView slice(std::size_t at, std::size_t count) const;

    // Throws the reader's corrupt text unless [at, at + width) lies inside.
    void need(std::size_t at, std::size_t width) const
    {
        if (at > m_bytes.size() || width > m_bytes.size() - at) [[unlikely]]
            outOfRange(at, width);
    }

private:
    [[noreturn]] void outOfRange(std::size_t at, std::size_t width) const;
    std::span<const std::uint8_t> m_bytes;
};

} // namespace brelvaro::device
