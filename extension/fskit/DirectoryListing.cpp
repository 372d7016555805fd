#include "fskit/DirectoryListing.h"

#include <algorithm>


namespace {
constexpr std::uint64_t cookieBase = 3;
constexpr std::uint64_t maxNamesPerRecord = 0xFFFF;
} // namespace

std::vector<ListedEntry> listedEntries(std::vector<DirEntry> entries)
{
    // Positions are sorted, not the entries: each entry moves once.
    std::vector<std::uint32_t> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (isListed(entries[i]))
            order.push_back(std::uint32_t(i));
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return entries[a].recordNumber < entries[b].recordNumber;
    });
    std::vector<ListedEntry> listed;
    listed.reserve(order.size());
    for (std::uint32_t i : order) {
        listed.push_back({std::move(entries[i]), 0, std::nullopt});
        // The index key is the engine's; a kept listing of a large directory
        // would hold a copy of its whole index in them.
        Bytes().swap(listed.back().entry.key);
    }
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
