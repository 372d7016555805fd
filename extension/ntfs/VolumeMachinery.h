#pragma once
// What the volume's helpers (a directory's $I30 index and its walk,
// $Reparse's $R index, the records of one file) work on: the volume's record
// store, which also holds the up-case table names compare through; its
// record allocator; its free space; and the little they take from the
// volume's own reading: a record's attributes through its attribute list,
// the up-case table loaded, and, for $R, a name looked up the way the volume
// looks names up. The volume is one and gives the same to the checker, the formatter and
// the tools that need raw records; a helper refers to it for its own short life.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brelvaro::ntfs {

struct Attribute;
class ClusterAllocator;
struct MFTRecord;
class RecordAllocator;
class RecordStore;

class VolumeMachinery {
public:
    virtual RecordStore& records() = 0;
    virtual RecordAllocator& recordAllocator() = 0;
    virtual ClusterAllocator& clusters() = 0;
    // The record that name in directory leads to; none when there is no such entry.
    virtual std::optional<std::uint64_t> recordNamed(std::uint64_t directory, std::string_view name) = 0;
    // The record's attributes with those its attribute list places in other records.
    virtual std::vector<Attribute> allAttributes(MFTRecord&& record) = 0;
    // Reads $UpCase unless the table is loaded.
    virtual void loadUpcase() = 0;

protected:
    ~VolumeMachinery() = default;
};

} // namespace brelvaro::ntfs
