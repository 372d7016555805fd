#pragma once
// A block-device resource over a device node or an image file, as the
// Linux hosts hand it to the file system. Owns the descriptor.
//
// Writable, it has the device to itself: a device node is opened with
// O_EXCL, an image file carries a write lock on its open file description
// (kept across fork(), so a daemon holds it for as long as it serves).
// Read-only, an image file carries a read lock when it can get one, so that
// no writer starts under it.
#include <string>

#include "platform/fskit/FSResource.h"

namespace brelvaro::frameworklinux {

class FileBlockDeviceResource : public framework::FSBlockDeviceResource {
public:
    // Opens read-write unless readOnly is set or the device refuses writing
    // (a write-protected medium, a read-only image); throws FSPOSIXError
    // when the path cannot be opened at all, EBUSY when another program
    // has it (mounted, opened exclusively or locked for writing).
    FileBlockDeviceResource(const std::string& path, bool readOnly);
    ~FileBlockDeviceResource() override;
    FileBlockDeviceResource(const FileBlockDeviceResource&) = delete;
    FileBlockDeviceResource& operator=(const FileBlockDeviceResource&) = delete;

    const std::string& path() const { return m_path; }
    bool isDeviceNode() const { return m_deviceNode; }
    // For a device node: reopens it without O_EXCL under the same descriptor
    // number, so that the kernel's own exclusive claim, which mounting a
    // file system from the node takes, can replace ours.
    void releaseExclusiveOpen();
    std::string bsdName() const override { return m_bsdName; }
    std::uint64_t blockSize() const override { return m_blockSize; }
    std::uint64_t blockCount() const override { return m_blockCount; }
    bool isWritable() const override { return m_writable; }
    std::size_t read(std::span<std::uint8_t> into, std::uint64_t startingAt, std::size_t length) override;
    std::size_t write(std::span<const std::uint8_t> from, std::uint64_t startingAt, std::size_t length) override;
    // fsync(2). Once a pwrite or an fsync has failed, every later call
    // fails with EIO too: the kernel reports a lost write-back to one fsync
    // only, and whoever asks afterwards must not hear that all is well.
    void synchronize() override;

private:
    std::string m_path;
    std::string m_bsdName;
    int m_fd = -1;
    bool m_writable = false;
    bool m_deviceNode = false;
    bool m_lostWrite = false;
    std::uint64_t m_blockSize = 512;
    std::uint64_t m_blockCount = 0;
};

} // namespace brelvaro::frameworklinux
