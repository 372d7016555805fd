/*
 * Reads and writes a file or device node through one descriptor, in whole 512-byte blocks. A
 * request that already falls on block boundaries goes straight between the caller's memory and the
 * kernel; any other passes through a temporary buffer covering the blocks it touches. The
 * constructor settles who may use the target before any transfer, and a failed write is remembered
 * so that sync() reports it.
 */
#include "extension/device/FileDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"

namespace brelvaro::device {

namespace {
// 1000 rounds down to 512 and up to 1024; a multiple of 512 stays as it is in both.
std::uint64_t roundDown(std::uint64_t value) { return value / FileDevice::block * FileDevice::block; }
std::uint64_t roundUp(std::uint64_t value) { return (value + FileDevice::block - 1) / FileDevice::block * FileDevice::block; }

std::string inUseText(const std::string& path) { return path + ": wird schon von einem anderen Programm benutzt"; }

// A lock on the whole file, held by the open file description: it survives
// fork() and goes away with the last descriptor, never with another close.
bool lockWholeFile(int descriptor, short type)
{
    // Zeroing matters: a length of 0 reaches to the end of the file however it grows, and this
    // kind of lock requires l_pid to be 0.
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_OFD_SETLK, &whole) == 0;
}
} // namespace

FileDevice::FileDevice(const std::string& path, bool writable) : m_writable(writable)
{
    struct stat node {};
    const bool blockDevice = ::stat(path.c_str(), &node) == 0 && S_ISBLK(node.st_mode);
    // O_EXCL without O_CREAT has a defined meaning only for block devices, hence the check of the
    // node type before opening.
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | (writable && blockDevice ? O_EXCL : 0);
    m_fd = ::open(path.c_str(), flags);
    if (m_fd < 0)
        throw NTFSError::io(errno == EBUSY && writable ? inUseText(path) : path + ": " + systemMessage(errno));
    // Only regular files go on to the lock; a block device opened for writing was already claimed
    // by O_EXCL.
    if (blockDevice || ::fstat(m_fd, &node) != 0 || !S_ISREG(node.st_mode))
        return;
    // A file system without locks leaves the image unguarded, as before.
    if (lockWholeFile(m_fd, writable ? F_WRLCK : F_RDLCK) || (errno != EAGAIN && errno != EACCES))
        return;
    // The lock is held elsewhere: a reader carries on without one, a writer must give up.
    if (!writable) {
        m_besideWriter = true;
        return;
    }
    ::close(m_fd);
    // The destructor does not run when a constructor throws, so the descriptor is closed here by
    // hand.
    m_fd = -1;
    throw NTFSError::io(inUseText(path));
}

FileDevice::~FileDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileDevice::readAligned(std::uint64_t alignedStart, std::span<std::uint8_t> out, std::uint64_t position)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::pread(m_fd, out.data() + filled, out.size() - filled, off_t(alignedStart + filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw NTFSError::io(systemMessage(errno));
        }
        // Zero means the end was reached; without the throw the loop would never finish.
        if (got == 0)
            throw NTFSError::io("Lesen über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
        filled += std::size_t(got);
    }
}

void FileDevice::readInto(std::uint64_t position, std::span<std::uint8_t> out)
{
    if (out.empty())
        return;
    std::uint64_t end = position + out.size();
    // The sum wrapped past 64 bits, so the range cannot exist.
    if (end < position)
        throw NTFSError::io("Lesen über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
    std::uint64_t alignedStart = roundDown(position);
    std::uint64_t alignedEnd = roundUp(end);
    if (alignedStart == position && alignedEnd == end) {
        readAligned(alignedStart, out, position);
        return;
    }
    // For 100 bytes at position 1000, blocks 512 to 1536 are read and the copy starts 488 bytes
    // into the buffer.
    Bytes span(alignedEnd - alignedStart);
    readAligned(alignedStart, span, position);
    std::memcpy(out.data(), span.data() + (position - alignedStart), out.size());
}

void FileDevice::writeAligned(std::uint64_t alignedStart, std::span<const std::uint8_t> data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t put = ::pwrite(m_fd, data.data() + written, data.size() - written, off_t(alignedStart + written));
        if (put < 0 && errno == EINTR)
            continue;
        // A pwrite that moves nothing counts as EIO, so that the loop cannot spin.
        if (put <= 0) {
            int error = put < 0 ? errno : EIO;
            if (m_lostWrite == 0)
                m_lostWrite = error;
            throw NTFSError::io(systemMessage(error));
        }
        written += std::size_t(put);
    }
}

void FileDevice::write(std::span<const std::uint8_t> data, std::uint64_t position)
{
    if (!m_writable)
        throw NTFSError::readOnly();
    if (data.empty())
        return;
    std::uint64_t end = position + data.size();
    std::uint64_t alignedStart = roundDown(position);
    std::uint64_t alignedEnd = roundUp(end);
    if (alignedStart == position && alignedEnd == end) {
        writeAligned(alignedStart, data);
        return;
    }
    // Read-modify-write of the partial 512-byte units at either end.
    Bytes span = read(alignedStart, std::ptrdiff_t(alignedEnd - alignedStart));
    // Only the caller's bytes change; their neighbours go back as just read. Ten bytes at position
    // 510 rewrite both blocks from 0 to 1024.
    std::memcpy(span.data() + (position - alignedStart), data.data(), data.size());
    writeAligned(alignedStart, span);
}

void FileDevice::sync()
{
    int result = 0;
    do
        result = ::fsync(m_fd);
    while (result != 0 && errno == EINTR);
    // EINVAL and EROFS: a file that has no durability to give.
    if (result != 0 && errno != EINVAL && errno != EROFS && m_lostWrite == 0)
        m_lostWrite = errno;
    // Also reached when this fsync succeeded but an earlier write failed.
    if (m_lostWrite != 0)
        throw NTFSError::io(systemMessage(m_lostWrite));
}

FileDevice::Geometry FileDevice::geometry() const
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        throw NTFSError::io(systemMessage(errno));
    // Anything but a device node reports its file size; for device nodes the kernel is asked
    // below.
    if (!S_ISBLK(info.st_mode) && !S_ISCHR(info.st_mode))
        return {std::uint64_t(info.st_size), 512};
    int sectorSize = 0;
    std::uint64_t bytes = 0;
    if (::ioctl(m_fd, BLKSSZGET, &sectorSize) != 0 || ::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0 || sectorSize == 0)
        throw NTFSError::io("Gerätegröße nicht ermittelbar");
    return {bytes, sectorSize};
}

} // namespace brelvaro::device
