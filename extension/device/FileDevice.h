#pragma once
// A BlockDevice over an image file or a device node. Every transfer is
// aligned to 512 bytes; partial units are read, patched and written back.
// Owns the descriptor and closes it on destruction. No lock: callers
// serialise writes.
#include <string>

#include "device/BlockDevice.h"

class FileDevice : public BlockDevice {
public:
    struct Geometry {
        std::uint64_t bytes = 0;
        std::ptrdiff_t sectorSize = 512;
    };

    FileDevice(const std::string& path, bool writable);
    ~FileDevice() override;
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override;
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override;
    bool isWritable() const override { return m_writable; }

    void sync() override;
    Geometry geometry() const;

    static constexpr std::uint64_t block = 512;

private:
    // Reads [alignedStart, alignedStart + out.size()) with pread, continuing
    // short reads; position is the caller's, for the end-of-device text.
    void readAligned(std::uint64_t alignedStart, std::span<std::uint8_t> out, std::uint64_t position);
    void writeAligned(std::uint64_t alignedStart, std::span<const std::uint8_t> data);

    int m_fd = -1;
    bool m_writable = false;
};
