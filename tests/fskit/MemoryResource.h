/*
 * Plays a disk whose contents and faults a test can change at any moment through public fields,
 * since the calls look at them anew; transfers are recorded before they are checked, so failed
 * ones appear in the lists too.
 */
#pragma once
// A block-device resource over bytes in memory, counting the transfers it
// saw; shortBy makes every read return that many bytes fewer, and the
// failure fields below make reads or synchronize throw.
#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fskit/FSError.h"
#include "platform/fskit/FSResource.h"

class MemoryResource : public brelvaro::framework::FSBlockDeviceResource {
public:
    MemoryResource(std::vector<std::uint8_t> bytes, std::uint64_t blockSize = 512, bool writable = true,
                   std::string name = "disk4s2")
        : bytes(std::move(bytes)), reportedBlockSize(blockSize), writable(writable), name(std::move(name))
    {
    }

    std::string bsdName() const override { return name; }
    std::uint64_t blockSize() const override { return reportedBlockSize; }
    // A last block that is not full is left out: 1000 bytes at 512 give 1. The lower bound of 1
    // avoids dividing by zero when a block size of 0 is reported.
    std::uint64_t blockCount() const override { return bytes.size() / std::max<std::uint64_t>(reportedBlockSize, 1); }
    bool isWritable() const override { return writable; }
    std::size_t read(std::span<std::uint8_t> into, std::uint64_t startingAt, std::size_t length) override
    {
        reads.push_back({startingAt, length});
        // Two half-open ranges are tested for overlap: with 1024 to 2048 failing, a read of 512
        // bytes at 512 ends at 1024 and passes, one of 513 bytes fails. With both fields at 0
        // nothing fails, as no unsigned offset lies below 0.
        if (startingAt < failReadsBefore && startingAt + length > failReadsFrom)
            throw brelvaro::framework::FSPOSIXError(EIO);
        // startingAt is compared first, so the subtraction cannot wrap below zero.
        if (startingAt > bytes.size() || length > bytes.size() - startingAt || length > into.size())
            throw std::out_of_range("read past the end");
        // Capped at length, so a shortBy of 100 turns a read of 64 bytes into 0 rather than
        // wrapping round.
        std::size_t count = length - std::min(length, shortBy);
        std::memcpy(into.data(), bytes.data() + startingAt, count);
        return count;
    }
    std::size_t write(std::span<const std::uint8_t> from, std::uint64_t startingAt, std::size_t length) override
    {
        writes.push_back({startingAt, length});
        if (startingAt > bytes.size() || length > bytes.size() - startingAt || length > from.size())
            throw std::out_of_range("write past the end");
        std::memcpy(bytes.data() + startingAt, from.data(), length);
        return length;
    }

    void synchronize() override
    {
        if (failSynchronize)
            throw brelvaro::framework::FSPOSIXError(EIO);
    }

    struct Transfer {
        std::uint64_t at;
        std::size_t length;
        bool operator==(const Transfer&) const = default;
    };
    std::vector<std::uint8_t> bytes;
    std::uint64_t reportedBlockSize;
    bool writable;
    std::string name;
    std::size_t shortBy = 0;
    // Reads touching [failReadsFrom, failReadsBefore) fail, as a bad sector would.
    std::uint64_t failReadsFrom = 0;
    std::uint64_t failReadsBefore = 0;
    bool failSynchronize = false;
    std::vector<Transfer> reads;
    std::vector<Transfer> writes;
};

// Another kind of resource, which the file system must refuse.
class OtherResource : public brelvaro::framework::FSResource {};
