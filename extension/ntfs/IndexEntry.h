#pragma once
// Index entries of the $I30 filename index, as found in $INDEX_ROOT and in
// INDX blocks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extension/device/ByteView.h"
#include "extension/device/Bytes.h"
#include "extension/ntfs/Collation.h"

namespace brelvaro::ntfs {

struct IndexEntry {
    std::uint64_t ref = 0;         // record number low 48 bits, sequence high 16
    device::Bytes key;             // the file's $FILE_NAME value; empty in the end entry
    std::optional<std::uint64_t> sub; // VCN of the child node
    bool isEnd = false;
};

namespace IndexEntryField {
constexpr std::size_t reference = 0;
constexpr std::size_t length = 8;
constexpr std::size_t keyLength = 10;
constexpr std::size_t flags = 12;
constexpr std::size_t key = 16;
constexpr std::size_t minimumLength = 16;
} // namespace IndexEntryField

constexpr std::uint16_t indexEntryHasChild = 0x01;
constexpr std::uint16_t indexEntryIsEnd = 0x02;

// Where one entry of a node lies in its buffer.
struct EntrySpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t keyLength = 0;
    std::uint16_t flags = 0;
    bool isEnd() const { return flags & indexEntryIsEnd; }
};

// Steps through the entries of one node in [from, to) without copying them,
// checking each as parseIndexEntries() does.
class IndexEntryCursor {
public:
    IndexEntryCursor(std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to);
    // Throws corrupt when the node ends without an end entry. Inline: every
    // search and check of a node steps through it entry by entry.
    EntrySpan next()
    {
        const std::size_t p = m_at;
        if (p > m_to || m_to - p < IndexEntryField::minimumLength) [[unlikely]]
            missingEnd();
        device::ByteView view(m_buffer);
        EntrySpan entry{p, view.u16(p + IndexEntryField::length), view.u16(p + IndexEntryField::keyLength),
                        view.u16(p + IndexEntryField::flags)};
        if (entry.length < IndexEntryField::minimumLength || entry.length > m_to - p) [[unlikely]]
            badEntry();
        if (!entry.isEnd())
            view.need(p + IndexEntryField::key, entry.keyLength);
        m_at = p + entry.length;
        return entry;
    }
    std::span<const std::uint8_t> key(const EntrySpan& entry) const
    {
        return m_buffer.subspan(entry.offset + IndexEntryField::key, entry.keyLength);
    }
    IndexEntry entry(const EntrySpan& entry) const;
    std::optional<std::uint64_t> child(const EntrySpan& entry) const;

private:
    [[noreturn]] static void missingEnd();
    [[noreturn]] static void badEntry();

    std::span<const std::uint8_t> m_buffer;
    std::size_t m_at;
    std::size_t m_to;
};

// Where a search of one node in [from, to) stops: the first entry whose key
// does not sort before the name under the comparison, or the end entry; sets
// order to that comparison (1 for the end). Keys are in collation order: the
// first is tried alone (a name at the front, as when names go in order), the
// rest are halved. spans is scratch space.
template <typename Compare>
EntrySpan searchNode(std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to, Compare&& compare,
                     std::vector<EntrySpan>& spans, int& order)
{
    IndexEntryCursor cursor(buffer, from, to);
    EntrySpan first = cursor.next();
    order = first.isEnd() ? 1 : compare(cursor.key(first));
    if (order >= 0)
        return first;
    spans.clear();
    for (EntrySpan at = cursor.next();; at = cursor.next()) {
        spans.push_back(at);
        if (at.isEnd())
            break;
    }
    std::size_t low = 0, high = spans.size() - 1;
    order = 1;
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        int found = compare(cursor.key(spans[middle]));
        if (found < 0) {
            low = middle + 1;
        } else {
            high = middle;
            order = found;
        }
    }
    return spans[low];
}

// Parses the entries of one node in [from, to); the node must end with an end entry.
std::vector<IndexEntry> parseIndexEntries(std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to);
// The UTF-16 code units of a key's name.
std::u16string nameUnits(const device::Bytes& key);
// A key's name against a name, in the order of Collation.h, without copying the key's units.
int compareKeyOrdering(const UpcaseTable& upcase, const device::Bytes& key, std::u16string_view name);
int compareKeyOrdering(const UpcaseTable& upcase, std::span<const std::uint8_t> key, std::u16string_view name);
int compareKeyMatching(const UpcaseTable& upcase, const device::Bytes& key, std::u16string_view name);
int compareKeyMatching(const UpcaseTable& upcase, std::span<const std::uint8_t> key, std::u16string_view name);

// Checks an INDX block size read from disk: a power of two of 512 bytes or more.
void checkIndexBlockSize(std::uint64_t blockSize);

} // namespace brelvaro::ntfs
