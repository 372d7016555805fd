#include "fskit/DirectoryListing.h"

#include <algorithm>

#include "ntfs/AttrType.h"

namespace {
constexpr std::uint64_t cookieBase = 3;
constexpr std::uint64_t maxNamesPerRecord = 0xFFFF;
} // namespace

std::vector<ListedEntry> listedEntries(std::vector<DirEntry> entries)
{
    std::vector<ListedEntry> listed;
    listed.reserve(entries.size());
    for (DirEntry& entry : entries) {
        if (entry.name == ".")
            continue;
        if (entry.recordNumber < SystemRecord::firstUserRecord && entry.name.starts_with("$"))
            continue;
        listed.push_back({std::move(entry), 0, std::nullopt});
    }
    std::stable_sort(listed.begin(), listed.end(), [](const ListedEntry& a, const ListedEntry& b) {
        return a.entry.recordNumber < b.entry.recordNumber;
    });
    std::uint64_t index = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        bool sameRecord = i > 0 && listed[i - 1].entry.recordNumber == listed[i].entry.recordNumber;
        index = sameRecord ? std::min(index + 1, maxNamesPerRecord) : 0;
        listed[i].nextCookie = (listed[i].entry.recordNumber << 16 | index) + cookieBase;
    }
    return listed;
}

std::size_t resumePosition(const std::vector<ListedEntry>& entries, std::uint64_t cookie)
{
    auto first = std::upper_bound(entries.begin(), entries.end(), cookie,
                                  [](std::uint64_t c, const ListedEntry& e) { return c < e.nextCookie; });
    return std::size_t(first - entries.begin());
}

ListedEntry* KeptListing::named(std::string_view name)
{
    if (m_byName.empty() && !m_entries.empty()) {
        m_byName.reserve(m_entries.size());
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            m_byName.emplace(m_entries[i].entry.name, i);
    }
    auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : &m_entries[found->second];
}
