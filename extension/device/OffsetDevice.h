#pragma once
// A window onto part of another device, such as one partition of a whole-disk
// image. Position 0 is the window's first byte; transfers that would leave the
// window fail like reads past the end of a medium. Shares the inner device.
#include <memory>

#include "extension/device/BlockDevice.h"

namespace brelvaro::device {

class OffsetDevice : public BlockDevice {
public:
    OffsetDevice(std::shared_ptr<BlockDevice> inner, std::uint64_t offsetBytes, std::uint64_t lengthBytes);

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override;
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override;
    bool isWritable() const override { return m_inner->isWritable(); }
    void sync() override { m_inner->sync(); }

    std::uint64_t offsetBytes() const { return m_offsetBytes; }
    std::uint64_t lengthBytes() const { return m_lengthBytes; }
    BlockDevice& inner() const { return *m_inner; }

private:
    void needInside(std::uint64_t position, std::size_t count, const char* what) const;

    std::shared_ptr<BlockDevice> m_inner;
    std::uint64_t m_offsetBytes;
    std::uint64_t m_lengthBytes;
};

} // namespace brelvaro::device
