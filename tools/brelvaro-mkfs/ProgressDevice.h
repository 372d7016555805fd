#pragma once
// Passes every transfer to the device it wraps and reports the bytes written
// so far after each write, so that the tool can show how far a format got.
// Refers to the wrapped device, which must outlive it.
#include <functional>

#include "extension/device/BlockDevice.h"

namespace brelvaro::mkfscli {

class ProgressDevice : public device::BlockDevice {
public:
    ProgressDevice(device::BlockDevice& inner, std::function<void(std::uint64_t bytesWritten)> report)
        : m_inner(inner), m_report(std::move(report)) {}

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override { m_inner.readInto(position, out); }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override;
    bool isWritable() const override { return m_inner.isWritable(); }

    std::uint64_t bytesWritten() const { return m_bytesWritten; }

private:
    device::BlockDevice& m_inner;
    std::function<void(std::uint64_t)> m_report;
    std::uint64_t m_bytesWritten = 0;
};

} // namespace brelvaro::mkfscli
