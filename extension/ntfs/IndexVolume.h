#pragma once
// What the volume's indexes (a directory's $I30, $Reparse's $R) need of the
// volume they belong to: its record store, which also holds the up-case
// table names compare through; its free space, for new index blocks; and,
// for $R, a name looked up the way the volume looks names up. The volume is
// one; an index refers to it for its own short life.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brelvaro::ntfs {

class ClusterAllocator;
class RecordStore;

class IndexVolume {
public:
    virtual RecordStore& indexRecords() = 0;
    virtual ClusterAllocator& indexClusters() = 0;
    // The record that name in directory leads to; none when there is no such entry.
    virtual std::optional<std::uint64_t> indexLookup(std::uint64_t directory, std::string_view name) = 0;

protected:
    ~IndexVolume() = default;
};

} // namespace brelvaro::ntfs
