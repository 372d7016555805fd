#include "extension/fskit/VolumeIdentity.h"

namespace brelvaro::fskit {

framework::FSUUID volumeIdentity(std::uint64_t serialNumber)
{
    framework::FSUUID uuid;
    uuid.bytes[0] = 0x42;
    uuid.bytes[1] = 0x52;
    uuid.bytes[6] = 0x40; // version 4
    // The variant bits take the place of the serial number's top two bits.
    uuid.bytes[8] = std::uint8_t(0x80 + ((serialNumber >> 56) & 0x3F));
    for (int i = 0; i < 7; ++i)
        uuid.bytes[std::size_t(9 + i)] = std::uint8_t(serialNumber >> (8 * (6 - i)));
    return uuid;
}

} // namespace brelvaro::fskit
