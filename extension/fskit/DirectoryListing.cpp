/*
 * Packs an entry's place in a directory into a cookie, remembers the names behind recent cookies,
 * and finds entries of the last page by name.
 */
#include "extension/fskit/DirectoryListing.h"

namespace brelvaro::fskit {

std::uint16_t ListingCookie::hashOf(std::u16string_view name)
{
    // FNV-1a over the units, folded to 16 bits.
    std::uint32_t hash = 2166136261u;
    for (char16_t unit : name) {
        hash = (hash ^ (unit & 0xFF)) * 16777619u;
        hash = (hash ^ (unit >> 8)) * 16777619u;
    }
    return std::uint16_t(hash ^ hash >> 16);
}

// Undoes pack(): record 40 with hash 4660 gives 40 * 65536 + 4660 + 3 = 2626103, and taking off
// the 3 and splitting at bit 16 returns both parts.
std::optional<ListingCookie> ListingCookie::unpack(std::uint64_t cookie)
{
    if (cookie < cookieBase)
        return std::nullopt;
    const std::uint64_t value = cookie - cookieBase;
    return ListingCookie{value >> 16, std::uint16_t(value & 0xFFFF)};
}

void ListingPositions::note(std::uint64_t directory, std::uint64_t cookie, std::u16string name)
{
    auto [at, added] = m_names.insert_or_assign(Key{directory, cookie}, std::move(name));
    // A cookie noted again gets the new name but keeps its place in the order. Each key is thus
    // queued once, and dropping the oldest removes exactly one name.
    if (!added)
        return;
    m_order.push_back(at->first);
    if (m_order.size() > capacity) {
        m_names.erase(m_order.front());
        m_order.pop_front();
    }
}

const std::u16string* ListingPositions::find(std::uint64_t directory, std::uint64_t cookie) const
{
    auto found = m_names.find(Key{directory, cookie});
    return found == m_names.end() ? nullptr : &found->second;
}

ListedEntry* KeptListing::named(std::string_view name)
{
    // The index holds views of the names inside m_entries, so the entries must not be changed or
    // moved once it is built.
    if (m_byName.empty() && !m_entries.empty()) {
        m_byName.reserve(m_entries.size());
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            m_byName.emplace(m_entries[i].entry.name, i);
    }
    auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : &m_entries[found->second];
}

} // namespace brelvaro::fskit
