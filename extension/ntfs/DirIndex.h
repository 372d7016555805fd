#pragma once
// The $I30 filename index of one directory: the root node in the record's
// $INDEX_ROOT and further nodes in INDX blocks of $INDEX_ALLOCATION.
// A short-lived transaction: it reads the directory's record once and stages
// every change in memory until it is committed or dropped. Refers to the
// volume, which must outlive it; owns the record bytes and the staged blocks.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "device/Bytes.h"
#include "ntfs/ClusterPiece.h"
#include "ntfs/IndexEntry.h"

class NTFSVolume;

class DirIndex {
public:
    struct Node {
        std::optional<std::uint64_t> vcn; // absent for the root
        std::vector<Entry> entries;       // in collation order, ending with the end entry
    };
    struct PathStep {
        Node node;
        std::size_t index = 0;
    };
    struct Search {
        std::vector<PathStep> path;
        bool found = false;
    };

    // Trees are at most this many levels deep, the root included.
    static constexpr std::size_t maxDepth = 32;

    DirIndex(NTFSVolume& volume, std::uint64_t number);

    // Case-insensitive lookup through the volume's up-case table.
    std::optional<Entry> find(std::u16string_view name);

    std::vector<Entry> rootEntries() const;
    Node loadNode(std::uint64_t vcn);
    // Descends with the ordering comparison; the path ends at the entry that
    // is the name (found) or at the leaf position where it belongs.
    Search searchPath(std::u16string_view name);

    std::uint64_t number() const { return m_number; }
    std::int64_t blockSize() const { return m_blockSize; }
    std::uint64_t vcnUnit() const { return m_vcnUnit; }

private:
    NTFSVolume& m_volume;
    std::uint64_t m_number;
    Bytes m_raw;
    std::int64_t m_blockSize = 0;
    std::uint64_t m_vcnUnit = 0;
    bool m_rawChanged = false;
    std::map<std::uint64_t, Node> m_pending;
    std::vector<ClusterPiece> m_newPieces;
};
