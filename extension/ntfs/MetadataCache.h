#pragma once
// Recently read device bytes of MFT records and index blocks, keyed by their
// device position, so that the records and blocks one operation after another
// touches are read from the device once. Every write of the volume passes
// through it (take() before the device write, putBack() after), so a cached
// piece always holds what the device holds; a write that fails drops the
// pieces it overlapped. Bounded by a byte budget, the least recently used
// piece goes first. Owned by the RecordStore; holds copies only. Safe for
// several threads at once: readers that share the volume fill it side by
// side (a write never runs beside them).
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

class MetadataCache {
public:
    // Pieces larger than this are never kept.
    static constexpr std::size_t maxPieceBytes = 65536;

    explicit MetadataCache(std::size_t budgetBytes = 4 << 20) : m_budgetBytes(budgetBytes) {}

    // Fills out when a piece starting at position holds at least out.size() bytes.
    bool read(std::uint64_t position, std::span<std::uint8_t> out);
    // The same as a new buffer, which need not be cleared first.
    std::optional<device::Bytes> copy(std::uint64_t position, std::size_t count);
    // Keeps bytes just read from the device at position.
    void store(std::uint64_t position, std::span<const std::uint8_t> bytes);

    struct Piece {
        std::uint64_t position = 0;
        device::Bytes bytes;
    };
    // Removes and returns the pieces that overlap [position, position + count).
    std::vector<Piece> take(std::uint64_t position, std::size_t count);
    // Puts taken pieces back with the bytes now written at position.
    void putBack(std::vector<Piece> pieces, std::uint64_t position, std::span<const std::uint8_t> written);

    void clear();
    std::size_t storedBytes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_storedBytes;
    }

private:
    struct Stored {
        device::Bytes bytes;
        std::list<std::uint64_t>::iterator use;
    };
    // REQUIRES (the three below): m_mutex held.
    std::vector<Piece> takeLocked(std::uint64_t position, std::size_t count);
    void insert(std::uint64_t position, device::Bytes bytes);
    device::Bytes erase(std::map<std::uint64_t, Stored>::iterator piece);

    mutable std::mutex m_mutex;
    std::size_t m_budgetBytes;
    std::size_t m_storedBytes = 0;
    std::map<std::uint64_t, Stored> m_pieces;
    std::list<std::uint64_t> m_uses; // positions, most recently used first
};

} // namespace brelvaro::ntfs
