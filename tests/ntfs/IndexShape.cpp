/*
 * Inspects directory indexes and compares the tree that DirIndex reads with the bitmap and sizes
 * in the directory's record. One recursive walk serves two uses: indexShape counts blocks and
 * depth, while indexSound gathers names and the first fault, then checks repeats and order.
 * listInto descends from the root and supplies engineTree with paths and everyIndexSound with the
 * directories to check. The two soundness checks turn an NTFSError into a failed assertion;
 * indexShape and engineTree let it through.
 */
#include "tests/ntfs/IndexShape.h"

#include <bit>
#include <functional>
#include <optional>
#include <set>

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/DirIndex.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// What the directory's record says about its index blocks, independent of the tree. An index that
// fits in its root keeps the defaults: no bitmap, no allocation, sizes 0.
struct IndexFacts {
    Bytes bitmap;
    std::uint64_t dataBytes = 0;
    std::uint64_t allocatedBytes = 0;
    bool hasAllocation = false;
};

IndexFacts indexFacts(NTFSVolume& volume, std::uint64_t directory)
{
    IndexFacts facts;
    MFTRecord record = volume.readRecord(directory);
    if (std::optional<AttrStream> bitmap = volume.stream(record.attributes, AttrType::bitmap, "$I30"))
        facts.bitmap = volume.read(*bitmap, 0);
    for (const Attribute& attribute : record.attributes)
        if (attribute.type == AttrType::indexAllocation && attribute.name == "$I30") {
            facts.hasAllocation = true;
            facts.dataBytes = attribute.dataSize;
            facts.allocatedBytes = attribute.allocatedSize;
        }
    return facts;
}

// Bit n % 8 of byte n / 8, lowest bit first: block 10 is bit 2 of byte 1. A block past the end of
// the bitmap counts as free.
bool marked(const Bytes& bitmap, std::uint64_t block)
{
    return block / 8 < bitmap.size() && (bitmap[block / 8] >> (block % 8)) & 1;
}

// Walks the tree in name order; throws NTFSError when a node cannot be read.
void walk(DirIndex& index, const std::vector<IndexEntry>& entries, std::size_t level,
          const std::function<void(std::uint64_t vcn, std::size_t level)>& onBlock,
          const std::function<void(const IndexEntry&)>& onEntry)
{
    // The subtree under an entry holds the names that sort before it, so it is visited first. The
    // end entry can have a subtree but has no name to report.
    for (const IndexEntry& entry : entries) {
        if (entry.sub) {
            // Checked before the child is loaded, so a block that leads back to itself ends in an
            // error instead of endless recursion.
            if (level >= DirIndex::maxDepth)
                throw NTFSError::corrupt("tree deeper than " + std::to_string(DirIndex::maxDepth));
            onBlock(*entry.sub, level + 1);
            walk(index, index.loadNode(*entry.sub).entries, level + 1, onBlock, onEntry);
        }
        if (!entry.isEnd)
            onEntry(entry);
    }
}
} // namespace

IndexShape indexShape(NTFSVolume& volume, std::uint64_t directory)
{
    IndexShape shape;
    DirIndex index(volume, directory);
    IndexFacts facts = indexFacts(volume, directory);
    shape.hasAllocation = facts.hasAllocation;
    shape.allocatedBytes = facts.allocatedBytes;
    // Counts the blocks marked in use, whether or not the tree reaches them, so a caller can
    // compare this with the blocks counted below.
    for (std::uint8_t byte : facts.bitmap)
        shape.markedBlocks += std::size_t(std::popcount(byte));
    // The root is level 1 and is not reported as a block; its direct children arrive with level 2.
    walk(
        index, index.rootEntries(), 1,
        [&](std::uint64_t, std::size_t level) {
            ++shape.blocks;
            shape.depth = std::max(shape.depth, level);
        },
        [](const IndexEntry&) {});
    return shape;
}

::testing::AssertionResult indexSound(NTFSVolume& volume, std::uint64_t directory, std::set<std::string>* repeated)
{
    const std::string where = "directory " + std::to_string(directory) + ": ";
    try {
        DirIndex index(volume, directory);
        IndexFacts facts = indexFacts(volume, directory);
        std::set<std::uint64_t> reached;
        std::optional<std::string> fault;
        std::vector<std::pair<std::u16string, std::uint64_t>> names;
        walk(
            index, index.rootEntries(), 1,
            [&](std::uint64_t vcn, std::size_t) {
                // Converts a VCN into a block index: with a unit of 512 and blocks of 4096 bytes,
                // VCN 16 is block 2.
                std::uint64_t block = vcn * index.vcnUnit() / std::uint64_t(index.blockSize());
                // Keeps the first fault. The walk itself goes on, as the callback cannot stop it.
                if (fault)
                    return;
                if (!reached.insert(vcn).second)
                    fault = "block at VCN " + std::to_string(vcn) + " reached twice";
                else if ((block + 1) * std::uint64_t(index.blockSize()) > facts.dataBytes)
                    fault = "block at VCN " + std::to_string(vcn) + " beyond $INDEX_ALLOCATION";
                else if (!marked(facts.bitmap, block))
                    fault = "block at VCN " + std::to_string(vcn) + " in the tree but free in the index bitmap";
            },
            [&](const IndexEntry& entry) { names.emplace_back(nameUnits(entry.key), entry.ref); });
        if (fault)
            return ::testing::AssertionFailure() << where << *fault;

        // The last copy of a repeated name stands; earlier ones are left out.
        std::map<std::u16string, std::size_t> last;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // emplace leaves an existing entry alone, so at still points to the previous copy of
            // the name.
            auto [at, fresh] = last.emplace(names[i].first, i);
            if (fresh)
                continue;
            // A repeat is accepted only if the caller passed a set to collect it and both copies
            // refer to the same record.
            if (!repeated || names[at->second].second != names[i].second)
                return ::testing::AssertionFailure() << where << "\u201E" << utf8FromUTF16(names[i].first) << "\u201C twice";
            repeated->insert(utf8FromUTF16(names[i].first));
            at->second = i;
        }
        const std::u16string* previous = nullptr;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (last[names[i].first] != i)
                continue;
            // Equal counts as out of order too: each remaining name must sort strictly after the
            // one before it.
            if (previous && compareNamesOrdering(volume.upcase(), *previous, names[i].first) >= 0)
                return ::testing::AssertionFailure() << where << "\u201E" << utf8FromUTF16(names[i].first)
                                                     << "\u201C out of order";
            previous = &names[i].first;
        }
    } catch (const NTFSError& error) {
        return ::testing::AssertionFailure() << where << error.description();
    }
    return ::testing::AssertionSuccess();
}

namespace {
// Adds what lies below the directory to tree, with paths relative to the starting point, such as
// "d/b". If directories is given, each directory is entered before its children, the starting one
// included.
void listInto(NTFSVolume& volume, std::uint64_t directory, const std::string& prefix, TreeListing& tree,
              std::vector<std::uint64_t>* directories)
{
    if (directories)
        directories->push_back(directory);
    for (const DirEntry& entry : volume.list(directory, false)) {
        // Leaves out the system files. This also passes over the root's own entry, which would
        // otherwise recurse without end.
        if (entry.recordNumber < SystemRecord::firstUserRecord)
            continue;
        std::string path = prefix + entry.name;
        tree[path] = {entry.recordNumber, entry.isDirectory};
        if (entry.isDirectory)
            listInto(volume, entry.recordNumber, path + "/", tree, directories);
    }
}
} // namespace

TreeListing engineTree(NTFSVolume& volume)
{
    TreeListing tree;
    listInto(volume, NTFSVolume::rootRecord, "", tree, nullptr);
    return tree;
}

::testing::AssertionResult everyIndexSound(NTFSVolume& volume, std::set<std::string>* repeated)
{
    TreeListing tree;
    std::vector<std::uint64_t> directories;
    try {
        // The listing comes first because it finds the directories to check; the tree it fills is
        // not used further.
        listInto(volume, NTFSVolume::rootRecord, "", tree, &directories);
    } catch (const NTFSError& error) {
        return ::testing::AssertionFailure() << "listing: " << error.description();
    }
    // Stops at the first directory that fails and returns its message.
    for (std::uint64_t directory : directories)
        if (::testing::AssertionResult sound = indexSound(volume, directory, repeated); !sound)
            return sound;
    return ::testing::AssertionSuccess();
}
