#pragma once
// A device over an in-memory image that keeps every write of a workload in
// order, and the images a power cut would leave: the base with the first k
// writes applied, optionally with only the first sectors of the next one.
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/MemoryDevice.h"

struct LoggedWrite {
    std::uint64_t position = 0;
    brelvaro::device::Bytes bytes;
};

class RecordingDevice : public brelvaro::device::BlockDevice {
public:
    explicit RecordingDevice(brelvaro::device::Bytes image) : m_image(std::make_shared<MemoryDevice>(std::move(image))) {}

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override { m_image->readInto(position, out); }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        m_image->write(data, position);
        m_log.push_back({position, brelvaro::device::Bytes(data.begin(), data.end())});
    }
    bool isWritable() const override { return true; }

    const std::vector<LoggedWrite>& log() const { return m_log; }
    const brelvaro::device::Bytes& image() const { return m_image->bytes; }

private:
    std::shared_ptr<MemoryDevice> m_image;
    std::vector<LoggedWrite> m_log;
};

// Sector boundaries a write crosses: the byte counts, from its start, at
// which a cut after 1, 2, ... whole sectors would stop it. Empty for a write
// that lies within one sector.
std::vector<std::size_t> sectorCuts(const LoggedWrite& write, std::uint64_t sectorSize);

// Applies writes [from, to) of the log to the image.
void applyWrites(brelvaro::device::Bytes& image, const std::vector<LoggedWrite>& log, std::size_t from, std::size_t to);
// Applies only the first `bytes` bytes of one write.
void applyPart(brelvaro::device::Bytes& image, const LoggedWrite& write, std::size_t bytes);

// A read-only device over an image owned by the caller, which must outlive it.
class ImageView : public brelvaro::device::BlockDevice {
public:
    explicit ImageView(const brelvaro::device::Bytes& image) : m_image(image) {}
    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override;
    void write(std::span<const std::uint8_t>, std::uint64_t) override { throw brelvaro::device::NTFSError::readOnly(); }
    bool isWritable() const override { return false; }

private:
    const brelvaro::device::Bytes& m_image;
};
