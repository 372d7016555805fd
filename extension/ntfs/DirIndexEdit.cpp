// Inserting and removing index entries: block splits, root push-down and the
// repair of emptied blocks.
#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordTimes.h"

namespace brelvaro::ntfs {

namespace {
IndexEntry endEntry(std::optional<std::uint64_t> sub)
{
    IndexEntry end;
    end.isEnd = true;
    end.sub = sub;
    return end;
}
} // namespace

void DirIndex::insert(const device::Bytes& key, std::uint64_t ref)
{
    std::u16string name = nameUnits(key);
    if (insertInPlace(key, ref, name))
        return;
    Search search = searchPath(name);
    if (search.found)
        throw device::NTFSError::exists("Name");
    PathStep& leaf = search.path.back();
    // searchPath stopped at the first entry above the name, so inserting before it keeps the node
    // sorted.
    leaf.node.entries.insert(leaf.node.entries.begin() + std::ptrdiff_t(leaf.index), IndexEntry{ref, key, std::nullopt, false});
    fixOverflow(search.path, search.path.size() - 1, false);
}

// Stores the changed node at position; a block that is too big is split and the loop goes on with
// its parent, until a node fits or the root is reached. Position 0 is the root, the one node
// without a vcn, so a block in the path has its parent at position - 1.
void DirIndex::fixOverflow(std::vector<PathStep>& path, std::size_t position, bool lostEntries)
{
    while (true) {
        Node& node = path[position].node;
        if (!node.vcn) {
            if (rootFits(node.entries))
                storeRoot(node.entries);
            else
                rootDown(node.entries);
            return;
        }
        if (entriesSize(node.entries) <= blockCapacity()) {
            storeNode(std::move(node), position, lostEntries);
            return;
        }
        // Split at the median: it moves up, and both halves go to new blocks.
        // The old block stays as it was until the parent points past it, so
        // that the parent's write alone switches from the old node to the two
        // new ones: a cut leaves every entry once, in the old tree or the new.
        std::size_t count = node.entries.size();
        // The count includes the end entry. With 8 entries the median is 3: entries 0 to 2 go
        // left, entry 3 moves up, entries 4 to 7 go right with the old end entry.
        std::size_t median = (count - 1) / 2;
        IndexEntry up = node.entries[median];
        Node left{allocateBlock(), std::vector<IndexEntry>(node.entries.begin(), node.entries.begin() + std::ptrdiff_t(median))};
        // The moved entry's child holds the names between the left half and that entry, so it goes
        // to the left half's end entry.
        left.entries.push_back(endEntry(up.sub));
        Node right{allocateBlock(), std::vector<IndexEntry>(node.entries.begin() + std::ptrdiff_t(median + 1), node.entries.end())};
        freeBlock(*node.vcn);
        storeNode(right, position, false);
        storeNode(left, position, false);

        PathStep& parent = path[position - 1];
        // The parent's entry led to the old block and now leads to the right half. This comes
        // before the insert, which puts the moved entry, leading to the left half, at the same
        // index.
        parent.node.entries[parent.index].sub = right.vcn;
        up.sub = left.vcn;
        up.isEnd = false;
        parent.node.entries.insert(parent.node.entries.begin() + std::ptrdiff_t(parent.index), up);
        --position;
        lostEntries = false;
    }
}

bool DirIndex::rootFits(const std::vector<IndexEntry>& entries) const
{
    device::ByteView record(m_raw);
    std::size_t used = record.u32(RecordField::bytesInUse);
    std::size_t allocated = record.u32(RecordField::bytesAllocated);
    std::size_t oldLength = 0;
    bool hasAllocation = false;
    for (const RawAttr& attribute : rawAttributes(m_raw).attributes) {
        if (attribute.type == AttrType::indexRoot && attribute.name == IndexRoot::directoryIndexName)
            oldLength = std::size_t(attribute.length);
        if (attribute.type == AttrType::indexAllocation && attribute.name == IndexRoot::directoryIndexName)
            hasAllocation = true;
    }
    // Resident header with a 4-unit name (32 bytes), root header, index header.
    std::size_t newLength = 32 + IndexRoot::headerBytes + entriesSize(entries);
    // More is held back while the record has no index allocation. With 1024 bytes allocated, 600
    // in use and an old root of 200, a new root of 470 takes 870, which passes with 32 on top
    // (902) but not with 160 (1030).
    std::size_t slack = hasAllocation ? 32 : 160;
    return used - oldLength + newLength + slack <= allocated;
}

// Adds a level to the tree: the root's entries move to a new block at level 1, and the root keeps
// an end entry that leads there.
void DirIndex::rootDown(std::vector<IndexEntry> entries)
{
    // Free the record's space first: the new block may add attributes to it.
    storeRoot({});
    Node block{allocateBlock(), std::move(entries)};
    storeNode(block, 1, false);
    storeRoot({endEntry(block.vcn)});
}

void DirIndex::pushRootDown()
{
    std::vector<IndexEntry> entries = rootEntries();
    // A single entry is the end entry alone; moving it down would gain no room.
    if (entries.size() <= 1)
        throw device::NTFSError::unsupported("MFT-Eintrag voll (Name zu lang für diesen Ordner)");
    rootDown(std::move(entries));
}

// Takes a leaf entry out directly. An entry with a child also separates two subtrees, so its place
// goes to its predecessor, the last name of the subtree below it, once that name has been removed
// from its leaf.
void DirIndex::remove(std::u16string_view name)
{
    if (removeInPlace(name))
        return;
    Search search = searchPath(name);
    if (!search.found)
        throw device::NTFSError::notFound("Indexeintrag");
    std::size_t position = search.path.size() - 1;
    PathStep& step = search.path[position];
    const IndexEntry found = step.node.entries[step.index];
    if (!found.sub) {
        step.node.entries.erase(step.node.entries.begin() + std::ptrdiff_t(step.index));
        fixUnderflow(search.path, position);
        return;
    }
    IndexEntry predecessor = predecessorOf(found);
    remove(nameUnits(predecessor.key));
    // Removing the predecessor may have rebuilt nodes on the old path, so the entry is looked up
    // afresh.
    Search again = searchPath(name);
    if (!again.found)
        throw device::NTFSError::corrupt("Indexeintrag verschwunden");
    std::size_t at = again.path.size() - 1;
    PathStep& holder = again.path[at];
    IndexEntry& entry = holder.node.entries[holder.index];
    // With its child still there, the entry takes the predecessor's name, which may be longer,
    // hence the overflow check. If the predecessor's leaf was emptied, fixUnderflow may have moved
    // the entry itself into a leaf; it is then erased there and the predecessor inserted anew.
    if (entry.sub) {
        entry.ref = predecessor.ref;
        entry.key = predecessor.key;
        fixOverflow(again.path, at, true);
    } else {
        holder.node.entries.erase(holder.node.entries.begin() + std::ptrdiff_t(holder.index));
        fixUnderflow(again.path, at);
        reinsert(predecessor);
    }
}

void DirIndex::reinsert(const IndexEntry& moved)
{
    // Found again, the entry is the copy that a commit which stopped before
    // writing its source node left at the destination: it stays the only one.
    if (searchPath(nameUnits(moved.key)).found)
        return;
    insert(moved.key, moved.ref);
}

// Follows the end entries down from the child of inner, which must have one, and returns the entry
// before the last end entry: the greatest name below inner.
IndexEntry DirIndex::predecessorOf(const IndexEntry& inner)
{
    Node node = loadNode(*inner.sub);
    for (std::size_t level = 1;; ++level) {
        const IndexEntry& end = node.entries.back();
        if (!end.sub)
            break;
        if (level == maxDepth)
            throw device::NTFSError::corrupt("Indexbaum zu tief");
        node = loadNode(*end.sub);
    }
    if (node.entries.size() < 2)
        throw device::NTFSError::unsupported("Ordner mit leerem Indexblock");
    return node.entries[node.entries.size() - 2];
}

void DirIndex::fixUnderflow(std::vector<PathStep>& path, std::size_t position)
{
    while (true) {
        Node& node = path[position].node;
        // The root, a block with a name left and a block whose end entry still has a child stay in
        // the tree.
        if (!node.vcn || node.entries.size() > 1 || node.entries.front().sub) {
            storeAny(std::move(node), position, true);
            return;
        }
        // An empty block: drop it and take its pointer out of the parent.
        freeBlock(*node.vcn);
        PathStep& parent = path[position - 1];
        std::vector<IndexEntry>& entries = parent.node.entries;
        std::size_t i = parent.index;
        if (!entries[i].isEnd) {
            // The emptied block hung below the separator at i, so both leave the parent. The
            // separator's name now belongs below the entry after it. The parent is staged first,
            // because reinsert searches from the root.
            IndexEntry separator = entries[i];
            entries.erase(entries.begin() + std::ptrdiff_t(i));
            storeAny(parent.node, position - 1, true);
            reinsert(separator);
            return;
        }
        if (i > 0) {
            // The end entry has to stay, so its left neighbour goes instead and hands over its
            // child. With A to a, B to b and end to c, an emptied c leaves A to a and end to b,
            // and B is inserted again below.
            IndexEntry separator = entries[i - 1];
            entries.erase(entries.begin() + std::ptrdiff_t(i - 1));
            entries[i - 1].sub = separator.sub;
            storeAny(parent.node, position - 1, true);
            reinsert(separator);
            return;
        }
        // The parent had just this pointer and is now empty itself, so the loop goes up; at the
        // root it leaves an index without names.
        entries[i].sub.reset();
        --position;
    }
}

void DirIndex::updateEntry(std::u16string_view name, std::uint64_t time, std::uint64_t allocated, std::uint64_t size)
{
    modifyEntry(name, [&](IndexEntry& entry) {
        // The fields written below lie ahead of the name, so a key that reaches nameAt has room
        // for them.
        if (entry.key.size() < FileNameValue::nameAt)
            throw device::NTFSError::corrupt("Indexeintrag");
        device::setU64(entry.key, time, FileNameValue::modifiedAt);
        device::setU64(entry.key, time, FileNameValue::changedAt);
        device::setU64(entry.key, allocated, FileNameValue::allocatedSizeAt);
        device::setU64(entry.key, size, FileNameValue::dataSizeAt);
    });
}

void DirIndex::stampChange(std::uint64_t time)
{
    setChangeTimes(m_raw, time);
    m_rawChanged = true;
}

// The entry stays at its index, so change must leave its name, and with it the sort order, as it
// is.
void DirIndex::modifyEntry(std::u16string_view name, const std::function<void(IndexEntry&)>& change)
{
    Search search = searchPath(name);
    if (!search.found)
        throw device::NTFSError::notFound("Indexeintrag");
    std::size_t position = search.path.size() - 1;
    PathStep& step = search.path[position];
    change(step.node.entries[step.index]);
    storeAny(std::move(step.node), position, false);
}

} // namespace brelvaro::ntfs
