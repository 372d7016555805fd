/*
 * Decodes a name's bytes one code point at a time and returns a copy only if all are well-formed;
 * an empty name passes.
 */
#include "platform/fskit/FSFileName.h"

#include <cstdint>
#include <limits>

#include <unicode/utf8.h>

namespace brelvaro::framework {

std::optional<std::string> FSFileName::string() const
{
    // ICU's index is a signed 32-bit number.
    if (m_bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_bytes.data());
    std::int32_t length = std::int32_t(m_bytes.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT has moved at forward and sets c negative for an ill-formed sequence, such as a
        // lone 0xFF.
        if (c < 0)
            return std::nullopt;
    }
    return m_bytes;
}

} // namespace brelvaro::framework
