#pragma once
// A block-device resource over a device node or an image file, as the
// Linux hosts hand it to the file system. Owns the descriptor.
#include <string>

#include "platform/fskit/FSResource.h"

class FileBlockDeviceResource : public FSBlockDeviceResource {
public:
    // Opens read-write unless readOnly is set or the device refuses writing
    // (a write-protected medium, a read-only image); throws FSPOSIXError
    // when the path cannot be opened at all.
    FileBlockDeviceResource(const std::string& path, bool readOnly);
    ~FileBlockDeviceResource() override;
    FileBlockDeviceResource(const FileBlockDeviceResource&) = delete;
    FileBlockDeviceResource& operator=(const FileBlockDeviceResource&) = delete;

    const std::string& path() const { return m_path; }
    std::string bsdName() const override { return m_bsdName; }
    std::uint64_t blockSize() const override { return m_blockSize; }
    std::uint64_t blockCount() const override { return m_blockCount; }
    bool isWritable() const override { return m_writable; }
    std::size_t read(std::span<std::uint8_t> into, std::uint64_t startingAt, std::size_t length) override;
    std::size_t write(std::span<const std::uint8_t> from, std::uint64_t startingAt, std::size_t length) override;
    void synchronize() override;

private:
    std::string m_path;
    std::string m_bsdName;
    int m_fd = -1;
    bool m_writable = false;
    std::uint64_t m_blockSize = 512;
    std::uint64_t m_blockCount = 0;
};
