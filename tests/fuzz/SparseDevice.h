#pragma once
// A read-only device of a fixed size whose bytes come from a few chunks laid
// over zeros, so that a fuzz input of some KiB can stand for a volume of
// many MiB. The input reads
//   u8 sizeCode                      device size = 1 MiB << (sizeCode % 8);
//                                    bit 7: over the background image instead,
//                                    of its size, when there is one
//   { u32 offset, u16 length, bytes } chunks, later ones over earlier ones
// little-endian; a chunk cut short by the input's end keeps what is there.
// With a background, a few bytes of input damage a whole filled volume.
#include <cstdint>
#include <span>
#include <vector>

#include "extension/device/BlockDevice.h"

class SparseDevice : public brelvaro::device::BlockDevice {
public:
    struct Chunk {
        std::uint64_t offset = 0;
        brelvaro::device::Bytes bytes;
    };

    // background, when given, outlives the device.
    explicit SparseDevice(std::span<const std::uint8_t> input, const brelvaro::device::Bytes* background = nullptr);

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override;
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override;
    bool isWritable() const override { return false; }

    std::uint64_t size() const { return m_size; }

    // The input that stands for an image; zero runs of at least gapBytes are left out.
    static brelvaro::device::Bytes encode(const brelvaro::device::Bytes& image, std::size_t gapBytes);
    static constexpr std::uint8_t overBackground = 0x80;

private:
    std::uint64_t m_size = 0;
    const brelvaro::device::Bytes* m_background = nullptr;
    std::vector<Chunk> m_chunks;
};
