/*
 * Maps the node ids the kernel holds to items, with one mutex guarding the map. A lookup enters or
 * renews a node through remember, requests resolve it through find or findCurrent, and forget or
 * takeAll hand items back for the caller to reclaim. The root is answered from its own field
 * before the lock is taken and never enters the map.
 */
#include "NodeTable.h"

NodeTable::NodeTable(FSItemRef root) : m_root(std::move(root)) {}

FSItemRef NodeTable::remember(std::uint64_t node, std::uint64_t generation, FSItemRef item)
{
    if (node == rootNode)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    Node& entry = m_nodes[node];
    FSItemRef previous;
    // The same object again leaves previous null, so the caller has nothing to reclaim.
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

FSItemRef NodeTable::find(std::uint64_t node) const
{
    if (node == rootNode)
        return m_root;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    return found == m_nodes.end() ? nullptr : found->second.item;
}

FSItemRef NodeTable::findCurrent(std::uint64_t node, std::uint64_t generation) const
{
    // The root matches whatever generation is asked for.
    if (node == rootNode)
        return m_root;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    if (found == m_nodes.end() || found->second.generation != generation)
        return nullptr;
    return found->second.item;
}

FSItemRef NodeTable::forget(std::uint64_t node, std::uint64_t count)
{
    if (node == rootNode)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_nodes.find(node);
    if (found == m_nodes.end())
        return nullptr;
    // With 3 lookups, a count of 2 leaves 1 and the node stays; a count of 3 or more drops it.
    // Comparing first keeps the unsigned count from wrapping.
    if (found->second.lookups > count) {
        found->second.lookups -= count;
        return nullptr;
    }
    FSItemRef item = std::move(found->second.item);
    m_nodes.erase(found);
    return item;
}

std::vector<FSItemRef> NodeTable::takeAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<FSItemRef> items;
    for (auto& [node, entry] : m_nodes)
        if (entry.item)
            items.push_back(std::move(entry.item));
    m_nodes.clear();
    return items;
}
