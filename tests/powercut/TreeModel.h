#pragma once
// What a workload expects on the volume, path by path, and what the engine
// reads back: every directory, every file's data and its named streams.
// Contents are shared between the snapshots a workload keeps after each step.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {
class NTFSVolume;
}

using Content = std::shared_ptr<const brelvaro::device::Bytes>;

struct ItemState {
    bool isDirectory = false;
    Content data;                           // files only
    std::map<std::string, Content> streams; // named $DATA streams
    std::optional<std::string> linkTarget;  // symbolic links only

    bool operator==(const ItemState& other) const;
};

// Paths relative to the root, "/"-separated, without the system files.
using TreeModel = std::map<std::string, ItemState>;

struct ObservedTree {
    TreeModel tree;
    std::vector<std::string> faults; // listing or reading errors, names listed twice
};

// Lists the whole tree and reads every stream; never throws NTFSError.
ObservedTree observeTree(brelvaro::ntfs::NTFSVolume& volume);

Content contentOf(brelvaro::device::Bytes bytes);
std::string describe(const ItemState& item);
