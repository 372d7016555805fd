#pragma once
// Walks the $I30 index of one directory in collation order, a bounded batch
// at a time, from a position given as the last name handed out: the walk
// descends to the first name after it and goes on in order from there, so
// it holds no more of the directory than the nodes on the way down. Names
// added or removed between two walks of the same listing move no other name:
// a listing resumed by name hands out every name that stayed exactly once.
// DOS names are left out unless asked for.
// Refers to the volume, which must outlive it and must not write while it is
// in use; resume with a new walk after a write.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "extension/ntfs/AttrStream.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/IndexEntry.h"

namespace brelvaro::ntfs {

class RecordStore;
class VolumeMachinery;

class DirectoryWalk {
public:
    DirectoryWalk(VolumeMachinery& volume, std::uint64_t directory, bool includeDOSNames);
    DirectoryWalk(const DirectoryWalk&) = delete;
    DirectoryWalk& operator=(const DirectoryWalk&) = delete;

    // The walk goes on after this name (UTF-16 units, as in the index),
    // whether or not the index still holds it.
    void resumeAfter(std::u16string name);
    // Up to count entries after the position, fewer only at the end of the
    // index; the position moves past every entry handed out.
    std::vector<DirEntry> next(std::size_t count);

private:
    // One node on the way down: its entries and the one the walk stands at,
    // with whether that entry's child was walked already.
    struct Frame {
        std::optional<std::uint64_t> vcn; // absent for the root
        std::vector<IndexEntry> entries;
        std::size_t at = 0;
        bool childWalked = false;
    };

    // Rebuilds the way down to the first entry after the position.
    void descend();
    void push(std::optional<std::uint64_t> vcn);
    std::vector<IndexEntry> blockEntries(std::uint64_t vcn);
    // Adds the entry the walk stands at, unless it is left out.
    void handOut(const IndexEntry& entry, std::vector<DirEntry>& out);

    RecordStore& m_records; // the volume's, which its indexes read blocks through
    bool m_includeDOSNames;
    std::vector<IndexEntry> m_rootEntries;
    std::optional<AttrStream> m_allocation;
    std::uint64_t m_blockSize = 0;
    std::uint64_t m_vcnUnit = 0;
    std::optional<std::u16string> m_after; // the name resumed after
    std::vector<Frame> m_frames;
    std::unordered_set<std::uint64_t> m_walkedBlocks; // VCNs, since the walk began or resumed
    bool m_descended = false;
};

} // namespace brelvaro::ntfs
