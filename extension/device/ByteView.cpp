/*
 * These readers check their whole range once through need() and then index the bytes without
 * further checks.
 */
#include "extension/device/ByteView.h"

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"

namespace brelvaro::device {

void ByteView::outOfRange(std::size_t at, std::size_t width) const
{
    throw NTFSError::corrupt("Zugriff bei " + std::to_string(at) + "+" + std::to_string(width) + " außerhalb von "
                             + std::to_string(m_bytes.size()) + " Bytes");
}

Bytes ByteView::bytes(std::size_t at, std::size_t count) const
{
    need(at, count);
    return Bytes(m_bytes.begin() + std::ptrdiff_t(at), m_bytes.begin() + std::ptrdiff_t(at + count));
}

std::u16string ByteView::utf16Units(std::size_t at, std::size_t units) const
{
    // Doubling a huge unit count would wrap round to a small width and pass the check, so such a
    // count asks for SIZE_MAX bytes instead, which no buffer holds.
    need(at, units > SIZE_MAX / 2 ? SIZE_MAX : 2 * units);
    std::u16string result(units, u'\0');
    // The low byte comes first: the bytes 34 12 become 0x1234.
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

} // namespace brelvaro::device
