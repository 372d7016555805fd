#include "platform/linux/FileBlockDeviceResource.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fskit/FSError.h"

namespace brelvaro::frameworklinux {

namespace {
// The name the device is known by: the last component of its real path,
// so /dev/disk/by-label/x names the partition it points at.
std::string deviceName(const std::string& path)
{
    char resolved[PATH_MAX];
    std::string real = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    std::size_t slash = real.find_last_of('/');
    return slash == std::string::npos ? real : real.substr(slash + 1);
}

bool isDeviceNodePath(const std::string& path)
{
    struct stat node {};
    return ::stat(path.c_str(), &node) == 0 && S_ISBLK(node.st_mode);
}

// A lock on the whole file that belongs to the open file description.
// False only when another description holds a conflicting lock; a file
// system without locks leaves the image unguarded.
bool lockWholeFile(int descriptor, short type)
{
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_OFD_SETLK, &whole) == 0 || (errno != EAGAIN && errno != EACCES);
}
} // namespace

FileBlockDeviceResource::FileBlockDeviceResource(const std::string& path, bool readOnly)
    : m_path(path), m_bsdName(deviceName(path)), m_deviceNode(isDeviceNodePath(path))
{
    if (!readOnly) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (m_deviceNode ? O_EXCL : 0));
        m_writable = m_fd >= 0;
        if (m_fd < 0 && errno != EROFS && errno != EACCES && errno != EPERM)
            throw framework::FSPOSIXError(errno);
    }
    if (m_fd < 0)
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw framework::FSPOSIXError(errno);
    if (!m_deviceNode && !lockWholeFile(m_fd, m_writable ? F_WRLCK : F_RDLCK) && m_writable) {
        ::close(m_fd);
        m_fd = -1;
        throw framework::FSPOSIXError(EBUSY);
    }

    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        int error = errno;
        ::close(m_fd);
        throw framework::FSPOSIXError(error);
    }
    std::uint64_t bytes = std::uint64_t(status.st_size);
    if (S_ISBLK(status.st_mode)) {
        int sectorSize = 0;
        if (::ioctl(m_fd, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0)
            m_blockSize = std::uint64_t(sectorSize);
        std::uint64_t deviceBytes = 0;
        if (::ioctl(m_fd, BLKGETSIZE64, &deviceBytes) == 0)
            bytes = deviceBytes;
        int readOnlyFlag = 0;
        if (m_writable && ::ioctl(m_fd, BLKROGET, &readOnlyFlag) == 0 && readOnlyFlag != 0) {
            m_writable = false;
            // Read-only, as if asked for: without the exclusive claim, which
            // would keep the kernel's own mount of the node from taking it.
            int plain = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (plain >= 0) {
                ::dup3(plain, m_fd, O_CLOEXEC);
                ::close(plain);
            }
        }
    }
    m_blockCount = bytes / m_blockSize;
}

void FileBlockDeviceResource::releaseExclusiveOpen()
{
    if (!m_deviceNode || !m_writable)
        return;
    int plain = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (plain < 0)
        return; // keeps the exclusive descriptor; the kernel's mount then fails with EBUSY
    ::dup3(plain, m_fd, O_CLOEXEC);
    ::close(plain);
}

FileBlockDeviceResource::~FileBlockDeviceResource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t FileBlockDeviceResource::read(std::span<std::uint8_t> into, std::uint64_t startingAt, std::size_t length)
{
    if (length > into.size() || startingAt % m_blockSize != 0 || length % m_blockSize != 0)
        throw framework::FSPOSIXError(EINVAL);
    std::size_t filled = 0;
    while (filled < length) {
        ssize_t got = ::pread(m_fd, into.data() + filled, length - filled, off_t(startingAt + filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw framework::FSPOSIXError(errno);
        }
        if (got == 0)
            break; // end of the medium: the caller sees the short count
        filled += std::size_t(got);
    }
    return filled;
}

std::size_t FileBlockDeviceResource::write(std::span<const std::uint8_t> from, std::uint64_t startingAt,
                                           std::size_t length)
{
    if (!m_writable)
        throw framework::FSPOSIXError(EROFS);
    if (length > from.size() || startingAt % m_blockSize != 0 || length % m_blockSize != 0)
        throw framework::FSPOSIXError(EINVAL);
    std::size_t written = 0;
    while (written < length) {
        ssize_t put = ::pwrite(m_fd, from.data() + written, length - written, off_t(startingAt + written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            m_lostWrite = true;
            throw framework::FSPOSIXError(errno);
        }
        if (put == 0) {
            m_lostWrite = true;
            break;
        }
        written += std::size_t(put);
    }
    return written;
}

void FileBlockDeviceResource::synchronize()
{
    int result = 0;
    do
        result = ::fsync(m_fd);
    while (result != 0 && errno == EINTR);
    // EINVAL and EROFS: a file that has no durability to give.
    if (result != 0 && errno != EINVAL && errno != EROFS)
        m_lostWrite = true;
    if (m_lostWrite)
        throw framework::FSPOSIXError(EIO);
}

} // namespace brelvaro::frameworklinux
