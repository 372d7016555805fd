#pragma once
// A BlockDevice over an image file or a device node. Every transfer is
// aligned to 512 bytes; partial units are read, patched and written back.
// Owns the descriptor and closes it on destruction. No lock: callers
// serialise writes.
//
// A writable device has the volume to itself for as long as it lives: a
// device node is opened exclusively (O_EXCL, which the kernel also refuses
// while a file system is mounted from it), an image file carries a write
// lock on its open file description, which every other writable FileDevice,
// the driver and the tools respect. A read-only image takes a read lock when
// it can, so that no writer starts under it; beside a writer it reads
// without one and says so through besideWriter().
#include <string>

#include "extension/device/BlockDevice.h"

namespace brelvaro::device {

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
    // Read-only only: another program had the image open for writing.
    bool besideWriter() const { return m_besideWriter; }

    // fsync(2). Once a pwrite or an fsync has failed, every later sync fails
    // too: the kernel reports a lost write-back to one fsync only, and
    // whoever asks afterwards must not hear that everything is on the medium.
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
    bool m_besideWriter = false;
    int m_lostWrite = 0; // errno of the first failed pwrite or fsync, 0 while none failed
};

} // namespace brelvaro::device
