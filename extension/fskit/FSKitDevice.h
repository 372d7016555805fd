#pragma once
// The engine's view of a framework block-device resource: byte-addressed
// transfers of any length, aligned internally to the resource's block
// (at least 512 bytes) by reading, patching and writing whole blocks.
// One resource call per request; a short transfer is an error.
#include <memory>

#include "extension/device/BlockDevice.h"
#include "platform/fskit/FSResource.h"

namespace brelvaro::fskit {

class FSKitDevice : public device::BlockDevice {
public:
    explicit FSKitDevice(std::shared_ptr<framework::FSBlockDeviceResource> resource);

    device::Bytes read(std::uint64_t position, std::ptrdiff_t count) override;
    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override;
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override;
    bool isWritable() const override { return m_isWritable; }
    void sync() override { m_resource->synchronize(); }

    std::uint64_t block() const { return m_block; }

private:
    std::shared_ptr<framework::FSBlockDeviceResource> m_resource;
    std::uint64_t m_block;
    bool m_isWritable;
};

} // namespace brelvaro::fskit
