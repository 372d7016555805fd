#pragma once
// The kernel's node ids and the items behind them. A node id is the item's
// file id, except that the volume's root (file id 2) is FUSE's root node 1;
// the volume gives every item a file id of its own, none of them 1. Each node counts the kernel's lookups; when the
// kernel has forgotten them all, the item is handed back for reclaiming.
// The root stays for the life of the mount. Safe to use from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/fskit/FSVolumeOperations.h"

class NodeTable {
public:
    static constexpr std::uint64_t rootNode = 1;
    static constexpr std::uint64_t rootFileID = 2;
    static std::uint64_t nodeForFileID(std::uint64_t fileID) { return fileID == rootFileID ? rootNode : fileID; }

    explicit NodeTable(FSItemRef root);

    // Counts one more lookup of node, now standing for item of that
    // generation. Returns the item the node stood for before when that was
    // another object (a reused record): it is no longer reachable and should
    // be reclaimed. item may be null when the kernel was told of a node whose
    // item could not be resolved; requests on it then fail until a lookup.
    FSItemRef remember(std::uint64_t node, std::uint64_t generation, FSItemRef item);
    // The item of node, or null when the kernel holds no such node.
    FSItemRef find(std::uint64_t node) const;
    // The item of node when it is of this generation, else null.
    FSItemRef findCurrent(std::uint64_t node, std::uint64_t generation) const;
    // Takes count lookups back; returns the item once none is left.
    FSItemRef forget(std::uint64_t node, std::uint64_t count);
    // Empties the table at unmount; returns every item but the root.
    std::vector<FSItemRef> takeAll();

private:
    struct Node {
        FSItemRef item;
        std::uint64_t generation = 0;
        std::uint64_t lookups = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Node> m_nodes;
    FSItemRef m_root;
};
