#pragma once
// The kernel's partition nodes of one disk (sdb1, loop3p1), changed through
// the BLKPG and BLKRRPART requests on the disk's node. Loop devices attached
// without partition scanning get nodes only this way. Owns the descriptor.
#include <cstdint>
#include <string>

namespace brelvaro::diskutil {

class PartitionNodes {
public:
    // Opens the disk's node; throws ToolError when it cannot.
    explicit PartitionNodes(const std::string& devicePath);
    ~PartitionNodes();
    PartitionNodes(const PartitionNodes&) = delete;
    PartitionNodes& operator=(const PartitionNodes&) = delete;

    // Asks the kernel to read the table again; false where it parses none
    // (a loop device without partition scanning) or a partition is busy.
    bool reread();
    // Waits up to ten seconds for a partition that is briefly open (EBUSY);
    // true when it is gone or was never there.
    bool remove(unsigned number);
    bool add(unsigned number, std::uint64_t startBytes, std::uint64_t lengthBytes);
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace brelvaro::diskutil
