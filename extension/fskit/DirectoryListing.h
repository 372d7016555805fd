#pragma once
// The user-visible entries of one directory listing in the order they are
// handed out, each with the cookie that resumes right after it. Entries go
// in ascending record order; a record listed under several names (hard
// links, a long name beside a POSIX one) keeps the engine's order for them.
// A cookie is (record << 16 | index among the record's names) + 3, so a
// resumed listing neither skips a record's second name nor repeats the
// first, and entries added or removed elsewhere do not shift it. Cookies 0,
// 1 and 2 stand before ".", ".." and the first entry.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ntfs/DirEntry.h"

struct ListedEntry {
    DirEntry entry;
    std::uint64_t nextCookie = 0;
    // The record's sequence number once a listing with attributes read it in use.
    std::optional<std::uint16_t> sequence;
};

constexpr std::uint64_t firstEntryCookie = 2;

// Keeps the entries isListed() shows, without their index keys.
std::vector<ListedEntry> listedEntries(std::vector<DirEntry> entries);
// The position of the first entry to hand out for a cookie.
std::size_t resumePosition(const std::vector<ListedEntry>& entries, std::uint64_t cookie);

// One directory's listing, kept by the volume while it writes nothing (the
// same write count): paging through the directory lists it once, and the
// lookups of names exactly as listed need no index search.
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
