#include "device/ByteView.h"

#include "device/NTFSError.h"
#include "device/Unicode.h"

void ByteView::need(std::size_t at, std::size_t width) const
{
    if (at > m_bytes.size() || width > m_bytes.size() - at)
        throw NTFSError::corrupt("Zugriff bei " + std::to_string(at) + "+" + std::to_string(width)
                                 + " außerhalb von " + std::to_string(m_bytes.size()) + " Bytes");
}

std::uint8_t ByteView::u8(std::size_t at) const
{
    need(at, 1);
    return m_bytes[at];
}

std::uint16_t ByteView::u16(std::size_t at) const
{
    need(at, 2);
    return std::uint16_t(m_bytes[at] | m_bytes[at + 1] << 8);
}

std::uint32_t ByteView::u32(std::size_t at) const
{
    need(at, 4);
    return std::uint32_t(m_bytes[at]) | std::uint32_t(m_bytes[at + 1]) << 8
        | std::uint32_t(m_bytes[at + 2]) << 16 | std::uint32_t(m_bytes[at + 3]) << 24;
}

std::uint64_t ByteView::u64(std::size_t at) const
{
    need(at, 8);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | m_bytes[at + std::size_t(i)];
    return value;
}

Bytes ByteView::bytes(std::size_t at, std::size_t count) const
{
    need(at, count);
    return Bytes(m_bytes.begin() + std::ptrdiff_t(at), m_bytes.begin() + std::ptrdiff_t(at + count));
}

std::u16string ByteView::utf16Units(std::size_t at, std::size_t units) const
{
    need(at, units > SIZE_MAX / 2 ? SIZE_MAX : 2 * units);
    std::u16string result(units, u'\0');
    for (std::size_t i = 0; i < units; ++i)
        result[i] = char16_t(m_bytes[at + 2 * i] | m_bytes[at + 2 * i + 1] << 8);
    return result;
}

std::string ByteView::utf16String(std::size_t at, std::size_t units) const
{
    return utf8FromUTF16(utf16Units(at, units));
}

ByteView ByteView::slice(std::size_t at, std::size_t count) const
{
    need(at, count);
    return ByteView(m_bytes.subspan(at, count));
}
