/*
 * Keeps copies of device ranges in a map ordered by start position, beside a list of the same
 * positions in order of use. Lookups match a piece's exact start and move it to the front of the
 * list; insertions evict from the back. A write brackets its device access with take() and
 * putBack(), which patches the removed pieces before they return. The map, the list and the byte
 * count change together under one mutex.
 */
#include "extension/ntfs/MetadataCache.h"

#include <algorithm>

namespace brelvaro::ntfs {

bool MetadataCache::read(std::uint64_t position, std::span<std::uint8_t> out)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_pieces.find(position);
    // A longer piece serves its leading bytes: one of 4096 bytes at 8192 answers 1024 bytes at
    // 8192, but a request at 9216 misses because no piece starts there.
    if (found == m_pieces.end() || found->second.bytes.size() < out.size())
        return false;
    std::copy_n(found->second.bytes.begin(), out.size(), out.begin());
    // splice relinks the node without invalidating the iterator kept in Stored.
    m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    return true;
}

std::optional<device::Bytes> MetadataCache::copy(std::uint64_t position, std::size_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_pieces.find(position);
    if (found == m_pieces.end() || found->second.bytes.size() < count)
        return std::nullopt;
    m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    return device::Bytes(found->second.bytes.begin(), found->second.bytes.begin() + std::ptrdiff_t(count));
}

void MetadataCache::store(std::uint64_t position, std::span<const std::uint8_t> bytes)
{
    // A piece above the whole budget would not fit even after evicting everything else.
    if (bytes.size() > maxPieceBytes || bytes.size() > m_budgetBytes || bytes.empty())
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    // A piece never overlaps another, so that a write has only whole pieces to patch.
    std::vector<Piece> overlapped = takeLocked(position, bytes.size());
    insert(position, device::Bytes(bytes.begin(), bytes.end()));
}

std::vector<MetadataCache::Piece> MetadataCache::take(std::uint64_t position, std::size_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return takeLocked(position, count);
}

std::vector<MetadataCache::Piece> MetadataCache::takeLocked(std::uint64_t position, std::size_t count)
{
    std::vector<Piece> taken;
    if (count == 0)
        return taken;
    const std::uint64_t end = position + count;
    auto piece = m_pieces.lower_bound(position);
    // Pieces never overlap: of those before position only the last can reach into the range.
    if (piece != m_pieces.begin()) {
        auto before = std::prev(piece);
        // A piece at 4096 with 4096 bytes ends at 8192, so it overlaps a range starting at 5120
        // but not one starting at 8192.
        if (before->first + before->second.bytes.size() > position)
            piece = before;
    }
    while (piece != m_pieces.end() && piece->first < end) {
        // erase() invalidates piece, so its successor is fetched first.
        auto next = std::next(piece);
        std::uint64_t at = piece->first;
        taken.push_back({at, erase(piece)});
        piece = next;
    }
    return taken;
}

void MetadataCache::putBack(std::vector<Piece> pieces, std::uint64_t position, std::span<const std::uint8_t> written)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::uint64_t end = position + written.size();
    for (Piece& piece : pieces) {
        // For a piece covering 4096 to 8192 and 1024 bytes written at 5120, from is 5120 and to is
        // 6144: the bytes land at offset 1024 of the piece.
        const std::uint64_t from = std::max(position, piece.position);
        const std::uint64_t to = std::min<std::uint64_t>(end, piece.position + piece.bytes.size());
        if (from < to)
            std::copy_n(written.begin() + std::ptrdiff_t(from - position), to - from,
                        piece.bytes.begin() + std::ptrdiff_t(from - piece.position));
        insert(piece.position, std::move(piece.bytes));
    }
}

void MetadataCache::clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pieces.clear();
    m_uses.clear();
    m_storedBytes = 0;
}

// Expects no piece at position yet; a leftover one would keep its list node and its share of
// m_storedBytes.
void MetadataCache::insert(std::uint64_t position, device::Bytes bytes)
{
    while (!m_uses.empty() && m_storedBytes + bytes.size() > m_budgetBytes)
        erase(m_pieces.find(m_uses.back()));
    m_uses.push_front(position);
    m_storedBytes += bytes.size();
    m_pieces[position] = Stored{std::move(bytes), m_uses.begin()};
}

device::Bytes MetadataCache::erase(std::map<std::uint64_t, Stored>::iterator piece)
{
    device::Bytes bytes = std::move(piece->second.bytes);
    // Counts the moved-out buffer, since the stored one has already given up its content.
    m_storedBytes -= bytes.size();
    m_uses.erase(piece->second.use);
    m_pieces.erase(piece);
    return bytes;
}

} // namespace brelvaro::ntfs
