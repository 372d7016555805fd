/*
 * Keeps the items behind the kernel's node ids and works out when one can be given back. remember
 * and rememberAlias count a node's lookups up and forget counts them down; an item's own node
 * lives until its lookups and its alias count are both zero. One mutex guards the maps, the counts
 * and the order list. Items that drop out are returned to the caller, not reclaimed here, so that
 * work happens outside the lock.
 */
#include "host/fuse/NodeTable.h"

#include <algorithm>
#include <set>

namespace brelvaro::fusehost {

NodeTable::NodeTable(framework::FSItemRef root) : m_root(std::move(root)) {}

framework::FSItemRef NodeTable::remember(std::uint64_t node, std::uint64_t generation, framework::FSItemRef item)
{
    if (node == rootNode)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto [place, added] = m_nodes.try_emplace(node);
    if (added)
        noteAdded(node);
    Node& entry = place->second;
    // Stays null when the node already stood for this very object, so the caller has nothing to
    // reclaim.
    framework::FSItemRef previous;
    if (entry.item != item) {
        previous = std::move(entry.item);
        entry.item = std::move(item);
    }
    entry.generation = generation;
    // The kernel forgets the lookups of a replaced inode under the same
    // node id, so the count runs on across the replacement.
    ++entry.lookups;
    return previous;
}

std::uint64_t NodeTable::rememberAlias(std::uint64_t node, const std::string& spelling, std::uint64_t generation,
                                       framework::FSItemRef item)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // m_nextAlias is only a proposal: an existing alias keeps its id, and the counter moves on
    // only when the id was used, so no alias id is given out twice.
    auto [found, added] = m_aliasNodes.try_emplace({ node, spelling }, m_nextAlias);
    if (added) {
        ++m_nextAlias;
        // The own node keeps the item for reclaiming, even while the kernel holds none of its lookups.
        Node& own = m_nodes[node];
        // An own node created just now has zero lookups and no item; one the kernel already knows
        // keeps what remember stored.
        if (!own.item) {
            own.item = item;
            own.generation = generation;
        }
        ++own.aliases;
        Node& alias = m_nodes[found->second];
        alias.own = node;
        alias.spelling = spelling;
        noteAdded(found->second);
    }
    Node& alias = m_nodes[found->second];
    alias.item = std::move(item);
    alias.generation = generation;
    ++alias.lookups;
    return found->second;
}

void NodeTable::retireAlias(std::uint64_t node, const std::string& spelling)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_aliasNodes.find({ node, spelling });
    if (found == m_aliasNodes.end())
        return;
    // The node stays until the kernel forgets it; its spelling may be another node's by then.
    m_nodes[found->second].retired = true;
    m_aliasNodes.erase(found);
}

framework::FSItemRef NodeTable::find(std::uint64_t node) const
{
    // The root is set once in the constructor and never replaced, so it needs no lock.
    if (node == rootNode)
        return m_root;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    return found == m_nodes.end() ? nullptr : found->second.item;
}

framework::FSItemRef NodeTable::findCurrent(std::uint64_t node, std::uint64_t generation) const
{
    if (node == rootNode)
        return m_root;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    // A file id can return for a reused record; the generation tells the old item from the new
    // one.
    if (found == m_nodes.end() || found->second.generation != generation)
        return nullptr;
    return found->second.item;
}

std::uint64_t NodeTable::ownNode(std::uint64_t node) const
{
    if (!isAlias(node))
        return node;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    // An alias that is no longer in the table comes back unchanged.
    return found == m_nodes.end() ? node : found->second.own;
}

bool NodeTable::isKnown(std::uint64_t node) const
{
    if (node == rootNode)
        return true;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    // An own node held only for its aliases has zero lookups and counts as unknown here, though
    // find still returns its item.
    return found != m_nodes.end() && found->second.lookups > 0;
}

framework::FSItemRef NodeTable::forget(std::uint64_t node, std::uint64_t count)
{
    if (node == rootNode)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    if (found == m_nodes.end())
        return nullptr;
    Node& entry = found->second;
    // Clamped so the unsigned count cannot wrap: 3 lookups less a count of 5 leaves 0.
    entry.lookups -= std::min(entry.lookups, count);
    if (entry.lookups > 0 || entry.aliases > 0)
        return nullptr;
    if (!isAlias(node)) {
        framework::FSItemRef item = std::move(entry.item);
        m_nodes.erase(found);
        return item;
    }
    // Copied out because erasing the alias below destroys entry.
    std::uint64_t ownID = entry.own;
    // After retireAlias the same spelling may already lead to a newer alias, whose map entry must
    // survive.
    if (!entry.retired)
        m_aliasNodes.erase({ ownID, entry.spelling });
    m_nodes.erase(found);
    auto own = m_nodes.find(ownID);
    // The alias count drops before anything is decided. With two aliases and no lookups of its
    // own, the own node goes from 2 to 1 at the first forgotten alias and stays; the second brings
    // it to 0 and hands the item back.
    if (own == m_nodes.end() || --own->second.aliases > 0 || own->second.lookups > 0)
        return nullptr;
    framework::FSItemRef item = std::move(own->second.item);
    m_nodes.erase(own);
    return item;
}

std::vector<framework::FSItemRef> NodeTable::takeAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<framework::FSItemRef> items;
    // An own node and its aliases can share one item, which must be returned only once.
    std::set<const framework::FSItem*> taken;
    for (auto& [node, entry] : m_nodes)
        if (entry.item && taken.insert(entry.item.get()).second)
            items.push_back(std::move(entry.item));
    m_nodes.clear();
    m_aliasNodes.clear();
    m_order.clear();
    return items;
}

std::size_t NodeTable::size() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nodes.size();
}

// The node must already be in m_nodes, because a rebuild refills the order from that map. With
// 1000 nodes the rebuild comes at the 3025th entry.
void NodeTable::noteAdded(std::uint64_t node)
{
    m_order.push_back(node);
    ++m_addedSinceLetGo;
    // Forgotten nodes wait in the order until they reach its front; past
    // twice the table they go at once (the order of the rest by node id,
    // which follows the records' age closely enough).
    if (m_order.size() > 2 * m_nodes.size() + 1024) {
        m_order.clear();
        for (const auto& [known, entry] : m_nodes)
            m_order.push_back(known);
    }
}

} // namespace brelvaro::fusehost
