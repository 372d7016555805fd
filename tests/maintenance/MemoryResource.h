/*
 * Serves reads and writes from a vector that starts as zeros and that tests may also inspect or
 * change directly. One mutex covers each copy in read() and write(), but not direct access to the
 * vector. Ranges that run past the end are cut short, and a start beyond the end throws EINVAL.
 */
#pragma once
// A block-device resource over bytes in memory, as the framework would hand
// one over, for running requests and tasks without a device.
#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/fskit/FSError.h"
#include "platform/fskit/FSResource.h"

class MemoryResource : public brelvaro::framework::FSBlockDeviceResource {
public:
    MemoryResource(std::string bsdName, std::uint64_t bytes, bool writable = true, std::uint64_t blockSize = 512)
        : bytes(bytes), m_bsdName(std::move(bsdName)), m_blockSize(blockSize), m_writable(writable) {}

    std::string bsdName() const override { return m_bsdName; }
    std::uint64_t blockSize() const override { return m_blockSize; }
    // Rounds down: 1000 bytes in blocks of 512 make one block.
    std::uint64_t blockCount() const override { return bytes.size() / m_blockSize; }
    bool isWritable() const override { return m_writable; }
    std::size_t read(std::span<std::uint8_t> into, std::uint64_t at, std::size_t length) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (at > bytes.size())
            throw brelvaro::framework::FSPOSIXError(EINVAL);
        // With the start checked, the subtraction cannot wrap; a start exactly at the end gives 0.
        std::size_t count = std::min<std::size_t>(length, bytes.size() - at);
        std::memcpy(into.data(), bytes.data() + at, count);
        return count;
    }
    std::size_t write(std::span<const std::uint8_t> from, std::uint64_t at, std::size_t length) override
    {
        // The hook is emptied before it runs and runs outside the lock, so it may itself write
        // here without recursion or deadlock. It also runs for a write that is then refused.
        if (beforeFirstWrite)
            std::exchange(beforeFirstWrite, {})();
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_writable)
            throw brelvaro::framework::FSPOSIXError(EROFS);
        if (at > bytes.size())
            throw brelvaro::framework::FSPOSIXError(EINVAL);
        std::size_t count = std::min<std::size_t>(length, bytes.size() - at);
        std::memcpy(bytes.data() + at, from.data(), count);
        return count;
    }

    std::vector<std::uint8_t> bytes;
    // Runs once, when the first write arrives.
    std::function<void()> beforeFirstWrite;

private:
    std::string m_bsdName;
    std::uint64_t m_blockSize;
    bool m_writable;
    std::mutex m_mutex;
};
