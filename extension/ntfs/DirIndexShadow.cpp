// Making a commit a single switch. When a change has touched more than one
// node that already lies on disk (a predecessor taking an inner entry's
// place, an emptied block whose separator goes back into a leaf), every such
// node below the highest one moves to a new block, together with the nodes
// between, so that the write of that highest node, or of the record for the
// root, is the only write that changes what the tree on disk holds. A cut
// before it leaves the old tree, after it the new one; never an entry twice
// or none.
#include <algorithm>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"

namespace brelvaro::ntfs {

std::optional<std::vector<std::uint64_t>> DirIndex::pathTo(std::uint64_t vcn)
{
    // Any name in the node's subtree leads the search through the node.
    Node node = loadNode(vcn);
    std::optional<std::u16string> name;
    for (std::size_t level = 0; level < maxDepth && !name; ++level) {
        if (node.entries.size() > 1)
            name = nameUnits(node.entries.front().key);
        else if (node.entries.back().sub)
            node = loadNode(*node.entries.back().sub);
        else
            break;
    }
    if (!name)
        return std::nullopt;
    std::vector<std::uint64_t> path;
    for (const PathStep& step : searchPath(*name).path) {
        if (!step.node.vcn)
            continue;
        path.push_back(*step.node.vcn);
        if (*step.node.vcn == vcn)
            return path;
    }
    return std::nullopt;
}

void DirIndex::shadowBelowTop()
{
    std::vector<std::uint64_t> inPlace;
    for (std::uint64_t vcn : stagedBlocks())
        if (!m_newBlocks.count(vcn))
            inPlace.push_back(vcn);
    if (inPlace.size() + (m_rootChanged ? 1 : 0) <= 1)
        return;
    std::vector<std::vector<std::uint64_t>> paths;
    for (std::uint64_t vcn : inPlace) {
        std::optional<std::vector<std::uint64_t>> path = pathTo(vcn);
        // A node the search cannot reach is committed as it stands.
        if (!path)
            return;
        paths.push_back(*std::move(path));
    }

    // The nodes every path passes through stay; the last of them is the top.
    std::size_t common = 0;
    if (!m_rootChanged)
        while (std::all_of(paths.begin(), paths.end(), [&](const std::vector<std::uint64_t>& p) {
                   return p.size() > common && p[common] == paths.front()[common];
               }))
            ++common;

    std::map<std::uint64_t, std::uint64_t> moved; // old VCN to new
    for (std::size_t depth = common;; ++depth) {
        bool any = false;
        for (const std::vector<std::uint64_t>& path : paths) {
            if (path.size() <= depth)
                continue;
            any = true;
            const std::uint64_t old = path[depth];
            if (moved.count(old))
                continue;
            std::uint64_t fresh = 0;
            try {
                fresh = allocateBlock();
            } catch (const device::NTFSError& error) {
                // Without room for new blocks the change is committed node by
                // node, as it was staged; what moved so far is whole.
                if (error.kind() == device::NTFSError::Kind::noSpace)
                    return;
                throw;
            }
            moved[old] = fresh;
            Node child = loadNode(old);
            child.vcn = fresh;
            auto repoint = [&](std::vector<IndexEntry>& entries) {
                for (IndexEntry& entry : entries)
                    if (entry.sub == old)
                        entry.sub = fresh;
            };
            if (depth == 0) {
                std::vector<IndexEntry> entries = rootEntries();
                repoint(entries);
                storeRoot(entries);
            } else {
                std::uint64_t parentVcn = path[depth - 1];
                if (auto found = moved.find(parentVcn); found != moved.end())
                    parentVcn = found->second;
                Node parent = loadNode(parentVcn);
                repoint(parent.entries);
                storeNode(parent, depth, false);
            }
            freeBlock(old);
            storeNode(child, depth + 1, false);
        }
        if (!any)
            break;
    }
}

} // namespace brelvaro::ntfs
