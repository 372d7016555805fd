/*
 * Walks a volume from its root into a map from path to item state, so that two states of a tree
 * can be compared by value. Errors of type NTFSError become fault lines beside the map, and the
 * walk goes on with the next entry. File contents sit behind shared pointers, which makes copying
 * a tree cheap, while equality still looks at the bytes.
 */
#include "tests/powercut/TreeModel.h"

#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/NTFSVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
bool sameContent(const Content& a, const Content& b)
{
    // A missing content equals only another missing one; an empty file has a non-null content of
    // zero bytes and so differs from it.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

void observeDirectory(NTFSVolume& volume, std::uint64_t directory, const std::string& path, ObservedTree& observed,
                      int depth)
{
    std::vector<DirEntry> entries;
    try {
        entries = volume.list(directory, false);
    } catch (const NTFSError& error) {
        observed.faults.push_back("listing " + (path.empty() ? "/" : path) + ": " + error.description());
        return;
    }
    for (const DirEntry& entry : entries) {
        if (entry.name == "." || entry.recordNumber < SystemRecord::firstUserRecord)
            continue;
        const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
        // The first entry under a path stays; a second one is only reported, so it cannot
        // overwrite what was read.
        if (observed.tree.count(child)) {
            observed.faults.push_back("listed twice: " + child);
            continue;
        }
        // Entered before anything is read: an item whose reading fails keeps its name and kind in
        // the tree, next to the fault.
        ItemState& item = observed.tree[child];
        item.isDirectory = entry.isDirectory;
        try {
            item.linkTarget = volume.linkTarget(entry.recordNumber);
            if (entry.isDirectory) {
                // Bounds the recursion should damaged directories form a loop; a directory found
                // at depth 32 is entered without its children.
                if (depth < 32)
                    observeDirectory(volume, entry.recordNumber, child, observed, depth + 1);
                continue;
            }
            item.data = contentOf(volume.read(volume.dataStream(entry.recordNumber), 0));
            for (const std::string& name : volume.streamNames(entry.recordNumber))
                if (!name.empty())
                    if (std::optional<Bytes> bytes = volume.readStream(entry.recordNumber, name))
                        item.streams[name] = contentOf(std::move(*bytes));
        } catch (const NTFSError& error) {
            observed.faults.push_back("reading " + child + ": " + error.description());
        }
    }
}
} // namespace

bool ItemState::operator==(const ItemState& other) const
{
    if (isDirectory != other.isDirectory || !sameContent(data, other.data) || streams.size() != other.streams.size()
        || linkTarget != other.linkTarget)
        return false;
    // The stream counts are equal here, so finding each name in the other map suffices.
    for (const auto& [name, content] : streams) {
        auto found = other.streams.find(name);
        if (found == other.streams.end() || !sameContent(content, found->second))
            return false;
    }
    return true;
}

ObservedTree observeTree(NTFSVolume& volume)
{
    ObservedTree observed;
    observeDirectory(volume, NTFSVolume::rootRecord, "", observed, 0);
    return observed;
}

Content contentOf(Bytes bytes)
{
    return std::make_shared<const Bytes>(std::move(bytes));
}

std::string describe(const ItemState& item)
{
    if (item.isDirectory)
        return "directory";
    std::string text = "file of " + std::to_string(item.data ? item.data->size() : 0) + " bytes";
    if (item.linkTarget)
        text = "link to " + *item.linkTarget + ", " + text;
    for (const auto& [name, content] : item.streams)
        text += ", stream " + name + " of " + std::to_string(content ? content->size() : 0);
    return text;
}
