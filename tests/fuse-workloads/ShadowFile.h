#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace brelvaro::workloads {

// What one file must hold, kept in memory: writes past the end fill the gap
// with zeros, as a hole reads back; a larger size adds zeros, a smaller one cuts.
class ShadowFile {
public:
    std::uint64_t size() const { return m_bytes.size(); }

    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes)
    {
        if (offset + bytes.size() > m_bytes.size())
            m_bytes.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + std::ptrdiff_t(offset));
    }

    void resize(std::uint64_t size) { m_bytes.resize(size, 0); }

    // The bytes a read of length bytes at offset returns: fewer at the end, none past it.
    std::span<const std::uint8_t> bytes(std::uint64_t offset, std::uint64_t length) const
    {
        if (offset >= m_bytes.size())
            return {};
        return std::span(m_bytes).subspan(offset, std::min(length, m_bytes.size() - offset));
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace brelvaro::workloads
