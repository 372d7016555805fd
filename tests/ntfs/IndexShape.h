#pragma once
// The shape of one directory's index as it is on disk, and the soundness
// checks the checker leaves out: every block the tree reaches lies inside
// $INDEX_ALLOCATION, is marked in the index bitmap and is reached once, and
// the names run in strict collation order with no name twice. Also the
// engine's listing of a whole tree, for comparison with a model of it.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "extension/ntfs/NTFSVolume.h"

struct IndexShape {
    std::size_t depth = 1;          // levels, the root included
    std::size_t blocks = 0;         // blocks the tree reaches
    std::size_t markedBlocks = 0;   // bits set in the index bitmap
    std::uint64_t allocatedBytes = 0; // of $INDEX_ALLOCATION
    bool hasAllocation = false;
};

IndexShape indexShape(brelvaro::ntfs::NTFSVolume& volume, std::uint64_t directory);

// With `repeated`, a name met again with the same reference is collected
// there instead of failing, and the order is judged with its earlier copies
// left out: the shape a commit leaves when it stops between writing the node
// an entry moved to and the node it moved from.
::testing::AssertionResult indexSound(brelvaro::ntfs::NTFSVolume& volume, std::uint64_t directory,
                                      std::set<std::string>* repeated = nullptr);

struct ListedItem {
    std::uint64_t record = 0;
    bool isDirectory = false;

    bool operator==(const ListedItem&) const = default;
};
// Paths relative to the root, "/"-separated, directories without a trailing
// slash; the system files are left out.
using TreeListing = std::map<std::string, ListedItem>;

TreeListing engineTree(brelvaro::ntfs::NTFSVolume& volume);
// indexSound() for every directory of the tree.
::testing::AssertionResult everyIndexSound(brelvaro::ntfs::NTFSVolume& volume, std::set<std::string>* repeated = nullptr);
