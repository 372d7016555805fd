#pragma once
// Where new volumes get their serial numbers from. Each format draws one
// value, so tests pass a source of their own to get reproducible bytes.
#include <cstdint>

namespace brelvaro::format {

class SerialSource {
public:
    virtual ~SerialSource() = default;
    virtual std::uint64_t nextSerial() = 0;
};

// The host's cryptographic random source. Stateless, so the shared instance
// may be used from any thread.
class SystemSerialSource : public SerialSource {
public:
    std::uint64_t nextSerial() override;
    static SystemSerialSource& shared();
};

} // namespace brelvaro::format
