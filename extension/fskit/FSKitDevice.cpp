#include "extension/fskit/FSKitDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "extension/device/NTFSError.h"

namespace brelvaro::fskit {

namespace {
constexpr std::uint64_t minimumBlock = 512;

struct Span {
    std::uint64_t start;
    std::uint64_t length;
};

Span alignedSpan(std::uint64_t position, std::uint64_t count, std::uint64_t block)
{
    std::uint64_t end = position + count;
    if (end < position || end > UINT64_MAX - block)
        throw device::NTFSError::io("Position " + std::to_string(position) + " liegt hinter dem Laufwerksende");
    std::uint64_t start = position / block * block;
    std::uint64_t alignedEnd = (end + block - 1) / block * block;
    return {start, alignedEnd - start};
}
} // namespace

FSKitDevice::FSKitDevice(std::shared_ptr<framework::FSBlockDeviceResource> resource)
    : m_resource(std::move(resource)),
      m_block(std::max(m_resource->blockSize(), minimumBlock)),
      m_isWritable(m_resource->isWritable())
{
}

device::Bytes FSKitDevice::read(std::uint64_t position, std::ptrdiff_t count)
{
    if (count <= 0)
        return {};
    Span span = alignedSpan(position, std::uint64_t(count), m_block);
    device::Bytes buffer(span.length, 0);
    std::size_t got = m_resource->read(buffer, span.start, buffer.size());
    if (got != buffer.size())
        throw device::NTFSError::io("Lesen unvollständig (" + std::to_string(got) + " von " + std::to_string(buffer.size()) +
                            " Bytes bei " + std::to_string(span.start) + ")");
    std::uint64_t skip = position - span.start;
    if (skip == 0 && buffer.size() == std::size_t(count))
        return buffer;
    return device::Bytes(buffer.begin() + std::ptrdiff_t(skip), buffer.begin() + std::ptrdiff_t(skip) + count);
}

void FSKitDevice::readInto(std::uint64_t position, std::span<std::uint8_t> out)
{
    if (out.empty())
        return;
    Span span = alignedSpan(position, out.size(), m_block);
    if (span.start == position && span.length == out.size()) {
        // Aligned: straight into the caller's memory, still one resource call.
        std::size_t got = m_resource->read(out, span.start, out.size());
        if (got != out.size())
            throw device::NTFSError::io("Lesen unvollständig (" + std::to_string(got) + " von " + std::to_string(out.size()) +
                                " Bytes bei " + std::to_string(span.start) + ")");
        return;
    }
    device::Bytes bytes = read(position, std::ptrdiff_t(out.size()));
    std::memcpy(out.data(), bytes.data(), out.size());
}

void FSKitDevice::write(std::span<const std::uint8_t> data, std::uint64_t position)
{
    if (!m_isWritable)
        throw device::NTFSError::readOnly();
    if (data.empty())
        return;
    Span span = alignedSpan(position, data.size(), m_block);
    std::span<const std::uint8_t> out = data;
    device::Bytes patched;
    if (span.start != position || span.length != data.size()) {
        patched = read(span.start, std::ptrdiff_t(span.length));
        std::memcpy(patched.data() + (position - span.start), data.data(), data.size());
        out = patched;
    }
    std::size_t put = m_resource->write(out, span.start, out.size());
    if (put != out.size())
        throw device::NTFSError::io("Schreiben unvollständig (" + std::to_string(put) + " von " + std::to_string(out.size()) +
                            " Bytes bei " + std::to_string(span.start) + ")");
}

} // namespace brelvaro::fskit
