#pragma once
// What the framework hands a file system to probe and load. Only block
// devices are served; other kinds exist so that refusing them can be shown.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace brelvaro::framework {

class FSResource {
public:
    virtual ~FSResource() = default;
};

// A disk or partition. Transfers must start and end on multiples of
// blockSize(); each call returns how many bytes it moved and throws the
// framework's error (FSPOSIXError) when the transfer failed.
class FSBlockDeviceResource : public FSResource {
public:
    // The device's name without "/dev/" (sdb1, loop0, disk4s2).
    virtual std::string bsdName() const = 0;
    virtual std::uint64_t blockSize() const = 0;
    virtual std::uint64_t blockCount() const = 0;
    virtual bool isWritable() const = 0;
    virtual std::size_t read(std::span<std::uint8_t> into, std::uint64_t startingAt, std::size_t length) = 0;
    virtual std::size_t write(std::span<const std::uint8_t> from, std::uint64_t startingAt, std::size_t length) = 0;
    // Makes what was written durable; throws (EIO) when the medium cannot,
    // or lost a write since it was opened.
    virtual void synchronize() {}
};

} // namespace brelvaro::framework
