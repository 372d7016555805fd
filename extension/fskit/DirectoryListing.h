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
#include <vector>

#include "ntfs/DirEntry.h"

struct ListedEntry {
    DirEntry entry;
    std::uint64_t nextCookie = 0;
};

constexpr std::uint64_t firstEntryCookie = 2;

// Drops "." and the system files (names starting with "$" in records 0-23).
std::vector<ListedEntry> listedEntries(std::vector<DirEntry> entries);
// The position of the first entry to hand out for a cookie.
std::size_t resumePosition(const std::vector<ListedEntry>& entries, std::uint64_t cookie);
