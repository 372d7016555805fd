#include "extension/format/SerialSource.h"

#include <random>

namespace brelvaro::format {

std::uint64_t SystemSerialSource::nextSerial()
{
    // A fresh device per draw keeps the shared instance free of state.
    std::random_device random;
    std::uint64_t high = random();
    std::uint64_t low = random();
    return high << 32 | (low & 0xFFFFFFFFu);
}

SystemSerialSource& SystemSerialSource::shared()
{
    static SystemSerialSource source;
    return source;
}

} // namespace brelvaro::format
