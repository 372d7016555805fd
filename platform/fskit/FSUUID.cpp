/*
 * Makes random identifiers and prints them, taking the bytes in array order.
 */
#include "platform/fskit/FSUUID.h"

#include "platform/fskit/RandomBytes.h"

namespace brelvaro::framework {

FSUUID FSUUID::random()
{
    FSUUID uuid;
    randomBytes(uuid.bytes);
    uuid.bytes[6] = std::uint8_t((uuid.bytes[6] & 0x0F) | 0x40); // version 4
    // Keeps the low six bits: 0xFF becomes 0xBF.
    uuid.bytes[8] = std::uint8_t((uuid.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return uuid;
}

std::string FSUUID::text() const
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A dash precedes these bytes, so 4, 2, 2, 2 and 6 bytes form the groups.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

} // namespace brelvaro::framework
