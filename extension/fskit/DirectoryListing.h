#pragma once
// How a directory listing resumes. A cookie stands for the entry a listing
// resumes after: its record and a hash of its name, plus 3, so that cookies
// 0, 1 and 2 stand before ".", ".." and the first entry, and the names of
// one record (hard links) get cookies of their own. The walk of the index
// resumes after the name behind a cookie, in the index's order, so that
// entries added or removed elsewhere move no other entry: every name that
// stays is handed out exactly once.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extension/ntfs/DirEntry.h"

namespace brelvaro::fskit {

struct ListedEntry {
    ntfs::DirEntry entry;
    std::uint64_t nextCookie = 0;
    // The record's sequence number once a listing with attributes read it in use.
    std::optional<std::uint16_t> sequence;
};

constexpr std::uint64_t firstEntryCookie = 2;

struct ListingCookie {
    std::uint64_t record = 0;
    std::uint16_t nameHash = 0;

    static std::uint16_t hashOf(std::u16string_view name);
    static ListingCookie of(std::uint64_t record, std::u16string_view name) { return {record, hashOf(name)}; }
    std::uint64_t pack() const { return (record << 16 | nameHash) + cookieBase; }
    // None for the cookies before the first entry.
    static std::optional<ListingCookie> unpack(std::uint64_t cookie);

private:
    static constexpr std::uint64_t cookieBase = 3;
};

// The names behind the cookies handed out last, a bounded number of them
// for all directories together, so that the next page of a listing, and a
// page after a name removed since, starts without reading the record.
class ListingPositions {
public:
    // As many entries as one reply of the host's holds at the most (64 KiB of short names).
    static constexpr std::size_t capacity = 2048;

    void note(std::uint64_t directory, std::uint64_t cookie, std::u16string name);
    const std::u16string* find(std::uint64_t directory, std::uint64_t cookie) const;

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>; // directory, cookie
    std::map<Key, std::u16string> m_names;
    std::deque<Key> m_order; // oldest first
};

// The entries of the last page of a listing, kept by the volume while it
// writes nothing (the same write count): the lookups of names exactly as
// listed, which a listing with attributes brings right after it, need no
// index search.
class KeptListing {
public:
    KeptListing(std::uint64_t directory, std::uint16_t sequence, std::uint64_t writeCount,
                std::vector<ListedEntry> entries)
        : m_directory(directory), m_sequence(sequence), m_writeCount(writeCount), m_entries(std::move(entries))
    {
    }
    KeptListing(const KeptListing&) = delete;
    KeptListing& operator=(const KeptListing&) = delete;

    // Of this directory record under this sequence number, at this write count.
    bool holds(std::uint64_t directory, std::uint16_t sequence, std::uint64_t writeCount) const
    {
        return directory == m_directory && sequence == m_sequence && writeCount == m_writeCount;
    }
    std::vector<ListedEntry>& entries() { return m_entries; }
    // The entry listed under exactly this name, or null; names are indexed on first use.
    ListedEntry* named(std::string_view name);

private:
    std::uint64_t m_directory;
    std::uint16_t m_sequence;
    std::uint64_t m_writeCount;
    std::vector<ListedEntry> m_entries;
    std::unordered_map<std::string_view, std::size_t> m_byName; // views of the entries' names
};

} // namespace brelvaro::fskit
