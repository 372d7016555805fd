#include "tools/brelvaro-diskutil/PartitionNodes.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/brelvaro-diskutil/ToolError.h"

namespace brelvaro::diskutil {
namespace {
bool request(int fd, int operation, blkpg_partition& partition)
{
    blkpg_ioctl_arg argument {};
    argument.op = operation;
    argument.datalen = sizeof partition;
    argument.data = &partition;
    return ::ioctl(fd, BLKPG, &argument) == 0;
}
} // namespace

PartitionNodes::PartitionNodes(const std::string& devicePath)
{
    m_fd = ::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw ToolError::failed("„" + devicePath + "“ lässt sich nicht öffnen: " + std::strerror(errno));
}

PartitionNodes::~PartitionNodes()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PartitionNodes::reread() { return ::ioctl(m_fd, BLKRRPART) == 0; }

bool PartitionNodes::remove(unsigned number)
{
    blkpg_partition partition {};
    partition.pno = int(number);
    // A program that just looked at the partition (blkid, another listing)
    // holds it open for a moment, longer on a busy machine; the kernel then
    // refuses with EBUSY until it lets go.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (request(m_fd, BLKPG_DEL_PARTITION, partition))
            return true;
        if (errno != EBUSY)
            return errno == ENXIO; // no such partition: nothing to remove
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool PartitionNodes::add(unsigned number, std::uint64_t startBytes, std::uint64_t lengthBytes)
{
    blkpg_partition partition {};
    partition.pno = int(number);
    partition.start = static_cast<long long>(startBytes);
    partition.length = static_cast<long long>(lengthBytes);
    return request(m_fd, BLKPG_ADD_PARTITION, partition);
}

} // namespace brelvaro::diskutil
