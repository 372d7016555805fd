/*
 * Turns a compact input into a device image and back. The constructor decodes the size and the
 * chunks once; readInto then builds each answer from the background or zeros and copies the
 * overlapping chunks over it in input order. encode does the reverse for a real image, so its
 * layout and the constructor's must change together.
 */
#include "tests/fuzz/SparseDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "extension/device/NTFSError.h"

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t baseSize = 1024 * 1024;
constexpr std::size_t chunkHeader = 6;
constexpr std::size_t maxChunk = 0xFFFF;

// The caller makes sure that at + width lies within bytes.
std::uint64_t little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t(bytes[at + i]) << (8 * i);
    return value;
}

void appendLittle(Bytes& out, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}
} // namespace

SparseDevice::SparseDevice(std::span<const std::uint8_t> input, const Bytes* background)
{
    if (input.empty()) {
        m_size = baseSize;
        return;
    }
    m_size = baseSize << (input[0] % 8);
    if ((input[0] & overBackground) && background) {
        m_background = background;
        m_size = background->size();
    }
    std::size_t p = 1;
    // Fewer than six bytes at the end cannot hold a chunk header and are ignored.
    while (p + chunkHeader <= input.size()) {
        std::uint64_t offset = little(input, p, 4);
        // With 10 input bytes and p = 1, 10 - 1 - 6 = 3 bytes are left, so a stated length of 100
        // becomes 3.
        std::size_t length = std::min<std::size_t>(little(input, p + 4, 2), input.size() - p - chunkHeader);
        p += chunkHeader;
        m_chunks.push_back({offset, Bytes(input.begin() + std::ptrdiff_t(p), input.begin() + std::ptrdiff_t(p + length))});
        p += length;
    }
}

void SparseDevice::readInto(std::uint64_t position, std::span<std::uint8_t> out)
{
    // Comparing with the room left avoids the sum position + size, which could wrap; the first
    // test keeps the subtraction from wrapping.
    if (position > m_size || out.size() > m_size - position)
        throw NTFSError::io("Lesen über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
    if (m_background)
        std::memcpy(out.data(), m_background->data() + position, out.size());
    else
        std::fill(out.begin(), out.end(), 0);
    std::uint64_t end = position + out.size();
    for (const Chunk& chunk : m_chunks) {
        // Cuts the chunk to the range asked for: reading 100 to 200 with a 100-byte chunk at 150
        // copies its first 50 bytes to out + 50.
        std::uint64_t from = std::max(position, chunk.offset);
        std::uint64_t to = std::min(end, chunk.offset + chunk.bytes.size());
        if (from < to)
            std::memcpy(out.data() + (from - position), chunk.bytes.data() + (from - chunk.offset), to - from);
    }
}

void SparseDevice::write(std::span<const std::uint8_t>, std::uint64_t)
{
    throw NTFSError::readOnly();
}

// gapBytes must be at least 1, so that each chunk takes in its first byte and p moves on.
Bytes SparseDevice::encode(const Bytes& image, std::size_t gapBytes)
{
    Bytes out;
    std::uint8_t sizeCode = 0;
    // Rounds up to the next size code: an image of 3 MiB gets code 2, a device of 4 MiB.
    while (sizeCode < 7 && (baseSize << sizeCode) < image.size())
        ++sizeCode;
    out.push_back(sizeCode);
    std::size_t p = 0;
    while (p < image.size()) {
        if (image[p] == 0) {
            ++p;
            continue;
        }
        // A chunk runs until a zero run of gapBytes or the chunk limit.
        std::size_t end = p;
        std::size_t zeros = 0;
        while (end < image.size() && end - p < maxChunk && zeros < gapBytes) {
            zeros = image[end] == 0 ? zeros + 1 : 0;
            ++end;
        }
        // Drops the zeros at the chunk's end: with gapBytes 4, the bytes 5 0 7 0 0 0 0 are stored
        // as 5 0 7.
        end -= zeros;
        appendLittle(out, p, 4);
        appendLittle(out, end - p, 2);
        out.insert(out.end(), image.begin() + std::ptrdiff_t(p), image.begin() + std::ptrdiff_t(end));
        p = end;
    }
    return out;
}
