#pragma once
// The kernel's node ids and the items behind them. A node id is the item's
// file id, except that the volume's root (file id 2) is FUSE's root node 1;
// the volume gives every item a file id of its own, none of them 1. Each
// node counts the kernel's lookups; when the kernel has forgotten them all,
// the item is handed back for reclaiming. The root stays for the life of
// the mount. Safe to use from any thread.
//
// An item found under a spelling other than its stored name (another case
// or composition) gets an alias node of its own for that spelling, from a
// range no file id reaches. The kernel takes it for a separate inode, so a
// rename from the stored name to that spelling is not a rename onto itself,
// which it would drop without asking. An item is handed back only once its
// own node and all its aliases are forgotten.
//
// The table is kept to a size: past its cap it names the nodes the kernel
// was told of longest ago, for the host to ask the kernel to let go of them
// (it then forgets those nobody uses). Without that, the kernel keeps every
// inode it ever looked up until memory runs short, and the table with it.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/fskit/FSVolumeOperations.h"

namespace brelvaro::fusehost {

class NodeTable {
public:
    static constexpr std::uint64_t rootNode = 1;
    static constexpr std::uint64_t rootFileID = 2;
    static constexpr std::uint64_t firstAliasNode = std::uint64_t(1) << 62;
    static std::uint64_t nodeForFileID(std::uint64_t fileID) { return fileID == rootFileID ? rootNode : fileID; }
    static bool isAlias(std::uint64_t node) { return node >= firstAliasNode; }

    explicit NodeTable(framework::FSItemRef root);

    // Counts one more lookup of node, now standing for item of that
    // generation. Returns the item the node stood for before when that was
    // another object (a reused record): it is no longer reachable and should
    // be reclaimed. item may be null when the kernel was told of a node whose
    // item could not be resolved; requests on it then fail until a lookup.
    framework::FSItemRef remember(std::uint64_t node, std::uint64_t generation, framework::FSItemRef item);
    // Counts one more lookup of the alias of node (the item's own node) for
    // spelling, made on first use; returns the alias node.
    std::uint64_t rememberAlias(std::uint64_t node, const std::string& spelling, std::uint64_t generation,
                                framework::FSItemRef item);
    // The next lookup of the item under spelling gets a new alias node: the
    // kernel took the present one for a rename's replaced target, which it
    // counts as gone (a directory as removed, for good).
    void retireAlias(std::uint64_t node, const std::string& spelling);
    // The item of node, or null when the kernel holds no such node.
    framework::FSItemRef find(std::uint64_t node) const;
    // The item of node when it is of this generation, else null.
    framework::FSItemRef findCurrent(std::uint64_t node, std::uint64_t generation) const;
    // The item's own node for an alias, node itself otherwise.
    std::uint64_t ownNode(std::uint64_t node) const;
    // Whether the kernel holds lookups of node.
    bool isKnown(std::uint64_t node) const;
    // Takes count lookups back; returns the item once none is left of its
    // own node and its aliases.
    framework::FSItemRef forget(std::uint64_t node, std::uint64_t count);
    // Empties the table at unmount; returns every item but the root.
    std::vector<framework::FSItemRef> takeAll();

    // Nodes the kernel holds.
    std::size_t size() const;
    // Once the table holds more than cap nodes and enough were added since
    // the last call that named any, the longest-known nodes that bring it
    // back to three quarters of cap (none that keep(node) holds back);
    // empty otherwise. Named nodes count as new again, should the kernel
    // keep them.
    template <typename Keep> std::vector<std::uint64_t> nodesToLetGo(std::size_t cap, Keep&& keep);

private:
    // Under the lock: node was added to the table.
    void noteAdded(std::uint64_t node);

    struct Node {
        framework::FSItemRef item;
        std::uint64_t generation = 0;
        std::uint64_t lookups = 0;
        // An alias: the item's own node and the spelling; else 0.
        std::uint64_t own = 0;
        std::string spelling;
        bool retired = false;
        // The item's own node: how many aliases it has.
        std::uint64_t aliases = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Node> m_nodes;
    std::map<std::pair<std::uint64_t, std::string>, std::uint64_t> m_aliasNodes;
    std::uint64_t m_nextAlias = firstAliasNode;
    framework::FSItemRef m_root;
    // Nodes in the order the kernel was first told of them; forgotten ones
    // drop out when they reach the front.
    std::deque<std::uint64_t> m_order;
    std::size_t m_addedSinceLetGo = 0;
};

template <typename Keep> std::vector<std::uint64_t> NodeTable::nodesToLetGo(std::size_t cap, Keep&& keep)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::uint64_t> nodes;
    if (m_nodes.size() <= cap || m_addedSinceLetGo < cap / 4)
        return nodes;
    m_addedSinceLetGo = 0;
    const std::size_t wanted = m_nodes.size() - cap * 3 / 4;
    for (std::size_t looked = m_order.size(); looked > 0 && nodes.size() < wanted; --looked) {
        std::uint64_t node = m_order.front();
        m_order.pop_front();
        if (!m_nodes.contains(node))
            continue;
        m_order.push_back(node);
        if (!keep(node))
            nodes.push_back(node);
    }
    return nodes;
}

} // namespace brelvaro::fusehost
