#pragma once
// A fresh 16 MiB mkntfs volume held in memory, for tests that craft or damage
// records. Records 16-23 are reserved and unused on such a volume, so tests
// build their own records there.
#include <memory>

#include "extension/ntfs/NTFSVolume.h"
#include "tests/support/MemoryDevice.h"

class SmallVolume {
public:
    // Skips the calling test when mkntfs is not installed.
    explicit SmallVolume(int clusterSize = 4096);

    std::unique_ptr<brelvaro::ntfs::NTFSVolume> open() const;
    std::uint64_t recordOffset(std::uint64_t number) const;
    // Protects a copy with the update sequence and stores it as record number.
    void writeRecord(std::uint64_t number, const brelvaro::device::Bytes& record);
    brelvaro::device::Bytes recordBytes(std::uint64_t number) const; // fixups removed

    std::shared_ptr<MemoryDevice> device;
    static constexpr std::size_t imageBytes = 16 * 1024 * 1024;

private:
    std::uint64_t m_mftOffset = 0;
    std::size_t m_recordSize = 1024;
};

// Whether the test was skipped for want of mkntfs.
bool mkntfsMissing();
