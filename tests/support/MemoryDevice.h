/*
 * Keeps a device's contents in memory with its bytes and counters public, so a test can prepare,
 * alter or inspect them without going through the interface. Reads and writes are checked against
 * the size of the vector, which a write does not grow, and a violation surfaces as an NTFSError.
 * The wrapper shares ownership of another device, hands reads on untouched, and throws at one
 * chosen write or, if told to, at sync.
 */
#pragma once
// Devices for unit tests: a byte vector behind BlockDevice, and a wrapper
// that fails after a number of writes (or bytes read) to show that io errors
// reach the caller unchanged.
#include <cstring>
#include <memory>

#include "extension/device/BlockDevice.h"
#include "extension/device/NTFSError.h"

class MemoryDevice : public brelvaro::device::BlockDevice {
public:
    explicit MemoryDevice(std::size_t size, bool writable = true) : bytes(size), writable(writable) {}
    explicit MemoryDevice(brelvaro::device::Bytes contents, bool writable = true) : bytes(std::move(contents)), writable(writable) {}

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override
    {
        ++reads;
        if (out.empty())
            return;
        // Comparing with the bytes that remain, not with position + size, keeps a huge 64-bit
        // position from wrapping round: with 1024 bytes, position 1000 leaves room for 24.
        if (position > bytes.size() || out.size() > bytes.size() - position)
            throw brelvaro::device::NTFSError::io("Lesen über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
        std::memcpy(out.data(), bytes.data() + position, out.size());
    }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        if (!writable)
            throw brelvaro::device::NTFSError::readOnly();
        // Counted after the read-only check but before the bounds check, so a refused write leaves
        // the counter alone and an out-of-range one raises it.
        ++writes;
        if (position > bytes.size() || data.size() > bytes.size() - position)
            throw brelvaro::device::NTFSError::io("Schreiben über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
        std::memcpy(bytes.data() + position, data.data(), data.size());
    }
    bool isWritable() const override { return writable; }

    brelvaro::device::Bytes bytes;
    bool writable;
    int reads = 0;
    int writes = 0;
};

class FailDevice : public brelvaro::device::BlockDevice {
public:
    FailDevice(std::shared_ptr<brelvaro::device::BlockDevice> inner, int failAtWrite) : inner(std::move(inner)), failAtWrite(failAtWrite) {}

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override { inner->readInto(position, out); }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        // The count goes up before the comparison, so 1 fails the first write. Only the matching
        // call throws, before anything reaches the inner device; later writes go through again.
        if (++writes == failAtWrite)
            throw brelvaro::device::NTFSError::io("Testfehler beim Schreiben");
        inner->write(data, position);
    }
    bool isWritable() const override { return inner->isWritable(); }
    void sync() override
    {
        if (failSync)
            throw brelvaro::device::NTFSError::io("Testfehler beim Sichern");
        inner->sync();
    }

    std::shared_ptr<brelvaro::device::BlockDevice> inner;
    int failAtWrite;
    int writes = 0;
    bool failSync = false;
};
