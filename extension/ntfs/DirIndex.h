#pragma once
// The $I30 filename index of one directory: the root node in the record's
// $INDEX_ROOT and further nodes in INDX blocks of $INDEX_ALLOCATION.
// A short-lived transaction: it reads the directory's record once and stages
// every change in memory until it is committed; what is staged when it goes
// out of scope is rolled back. Refers to the volume's record store and free
// space, which must outlive it; owns the record bytes and the staged blocks.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extension/device/ByteView.h"
#include "extension/device/Bytes.h"
#include "extension/ntfs/AttrStream.h"
#include "extension/ntfs/ClusterPiece.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/Run.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

class ClusterAllocator;

class DirIndex {
public:
    struct Node {
        std::optional<std::uint64_t> vcn; // absent for the root
        std::vector<IndexEntry> entries;  // in collation order, ending with the end entry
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

    DirIndex(VolumeMachinery& volume, std::uint64_t number);
    // Rolls back what was staged since the last commit().
    ~DirIndex();
    DirIndex(const DirIndex&) = delete;
    DirIndex& operator=(const DirIndex&) = delete;

    // Case-insensitive lookup through the volume's up-case table.
    std::optional<IndexEntry> find(std::u16string_view name);

    // Editing. Changes are staged and reach the disk at commit(); only the
    // allocator's bitmap bytes and the zeroing of new index space go out at once.
    void insert(const device::Bytes& key, std::uint64_t ref);
    void remove(std::u16string_view name);
    void updateEntry(std::u16string_view name, std::uint64_t time, std::uint64_t allocated, std::uint64_t size);
    void modifyEntry(std::u16string_view name, const std::function<void(IndexEntry&)>& change);
    void pushRootDown();
    // The directory's modification and record-changed times, written with
    // its record at commit(): for a change of its entries.
    void stampChange(std::uint64_t time);
    std::uint64_t allocateBlock();
    // Writes new blocks first, then blocks that only gained entries, then the
    // record, then blocks that lost entries, parents before children. Splits
    // and changes that touch several nodes on disk stage new blocks for all
    // but the highest node, so that a single write switches from the old tree
    // to the new. A block is placed and marked in the record on disk before
    // any block on disk points at it, and stays marked until none does.
    void commit();
    // Gives back the clusters of new index space that the record on disk
    // does not map yet.
    void rollback();
    // For a writer that gives the whole device up on any failure (the
    // formatter): dropped after a failed commit, the index then writes
    // nothing more.
    void keepNewSpaceWhenDropped() { m_rollbackWhenDropped = false; }

    std::vector<IndexEntry> rootEntries() const;
    Node loadNode(std::uint64_t vcn);
    // The node as staged, or as last read or written; stays valid until the
    // node is staged, freed or written again.
    const Node& nodeAt(std::uint64_t vcn);
    // Descends with the ordering comparison; the path ends at the entry that
    // is the name (found) or at the leaf position where it belongs.
    Search searchPath(std::u16string_view name);
    // The reference of the entry searchPath() finds, without building the path.
    std::optional<std::uint64_t> referenceOf(std::u16string_view name);

    std::uint64_t number() const { return m_number; }
    std::int64_t blockSize() const { return m_blockSize; }
    std::uint64_t vcnUnit() const { return m_vcnUnit; }
    const device::Bytes& recordBytes() const { return m_raw; }

    // Bytes of entries a block can hold, and where they start after the header.
    std::size_t blockCapacity() const;
    std::size_t blockEntriesOffset() const;
    static std::size_t entriesSize(const std::vector<IndexEntry>& entries);
    static device::Bytes serializeEntries(const std::vector<IndexEntry>& entries);

    // For tests, which compare both ways: false stages every change as
    // parsed nodes, never in a block's bytes.
    void editBlocksInPlace(bool inPlace) { m_editInPlace = inPlace; }

private:
    // find() without asking the volume for the last answer.
    std::optional<IndexEntry> search(std::u16string_view name);
    // How a staged block must be ordered against the others at commit.
    struct BlockOrder {
        std::size_t depth = 0;
        bool lostEntries = false;
    };

    void storeNode(Node node, std::size_t depth, bool lostEntries);
    void noteStaged(std::uint64_t vcn, std::size_t depth, bool lostEntries);
    // Where searchPath() stops for the name, found without copying a node
    // (DirIndexInPlace.cpp). The block and the entry in its bytes are known
    // when the search ends in a block that is not staged as a parsed node.
    struct Spot {
        bool found = false;
        std::uint64_t ref = 0; // of the entry found
        std::optional<std::uint64_t> vcn;
        std::size_t depth = 0;
        EntrySpan stop;
    };
    Spot spotOf(std::u16string_view name);
    // Changes that stay inside one leaf block, made in its bytes; false when
    // the change needs the general way (a split, an emptied block, a node
    // already staged as parsed entries).
    bool insertInPlace(const device::Bytes& key, std::uint64_t ref, std::u16string_view name);
    bool removeInPlace(std::u16string_view name);
    // Blocks staged in place become parsed nodes, before the kept bytes go.
    void stageEditedAsNodes();
    // The VCNs of every staged block, parsed or edited in place, in order.
    std::vector<std::uint64_t> stagedBlocks() const;
    void storeRoot(const std::vector<IndexEntry>& entries);
    void storeAny(Node node, std::size_t depth, bool lostEntries);
    bool rootFits(const std::vector<IndexEntry>& entries) const;
    void rootDown(std::vector<IndexEntry> entries);
    void fixOverflow(std::vector<PathStep>& path, std::size_t position, bool lostEntries);
    void fixUnderflow(std::vector<PathStep>& path, std::size_t position);
    IndexEntry predecessorOf(const IndexEntry& inner);
    // Puts an entry taken out of an inner node back into a leaf.
    void reinsert(const IndexEntry& moved);
    void freeBlock(std::uint64_t vcn);
    // The $INDEX_ALLOCATION stream as the staged record describes it; parsed
    // once, again only after the allocation changed.
    const AttrStream& allocationStream();
    void writeBlock(std::uint64_t vcn, const Node& node, const RunList& runs);
    // Writes a staged block, parsed or edited in place (DirIndexInPlace.cpp).
    void writeStaged(std::uint64_t vcn, const RunList& runs);
    // The header of a block as this writer lays it out; the entries are appended to it.
    device::Bytes blockImage(std::uint64_t vcn) const;
    // Completes the block after entries of that many bytes, protects and writes it.
    void writeBlockImage(std::uint64_t vcn, device::Bytes& block, std::size_t entriesBytes, bool hasChildren,
                         const RunList& runs);
    std::optional<device::Bytes> recordPlacingNewBlocks() const;
    // Moves changed nodes below the highest one to new blocks (DirIndexShadow.cpp).
    void shadowBelowTop();
    // VCNs from below the root down to the node; nothing when no search reaches it.
    std::optional<std::vector<std::uint64_t>> pathTo(std::uint64_t vcn);
    device::Bytes recordKeepingFreedBlocks() const;
    // The index bitmap as staged, whether the record holds it or clusters do
    // (DirIndexBitmap.cpp); storing it moves it to clusters of its own when
    // the record has no room left for it next to the allocation.
    device::Bytes indexBits();
    void storeIndexBits(const device::Bytes& bits);
    void storeAllocationAndBits(const device::Bytes& allocation, const device::Bytes& bits);
    void spillIndexBits(const device::Bytes& bits);
    // Writes the bits of a bitmap kept in clusters; keepFreed marks the blocks
    // freed in this transaction still.
    void writeSpilledBits(bool keepFreed);
    // Refuses a directory whose list puts a part of its index in an extension record.
    void requireIndexInBase();
    // The root's entries, parsed once per change of the record.
    const std::vector<IndexEntry>& rootView();
    // Where the root's value lies in the staged record, found once per change of the record.
    device::ByteView rootValue();

    RecordStore& m_records;
    ClusterAllocator& m_clusters;
    std::uint64_t m_number;
    device::Bytes m_raw;
    device::Bytes m_committedRaw; // the record as of construction or the last commit
    std::optional<AttrStream> m_allocation;
    std::int64_t m_blockSize = 0;
    std::uint64_t m_vcnUnit = 0;
    bool m_rawChanged = false;
    bool m_rootChanged = false; // the root's entries were stored since the last commit
    std::map<std::uint64_t, Node> m_pending;
    std::map<std::uint64_t, BlockOrder> m_pendingOrder;
    std::set<std::uint64_t> m_newBlocks; // allocated since the last commit
    std::set<std::uint64_t> m_freedBlocks; // block numbers freed since the last commit
    std::vector<ClusterPiece> m_newPieces;
    // A $BITMAP kept in clusters: its bits as staged, where it lies and how
    // many bytes its clusters hold. Loaded when first needed.
    struct SpilledBitmap {
        device::Bytes bits;
        RunList runs;
        std::uint64_t allocated = 0;
        bool changed = false;
    };
    std::optional<SpilledBitmap> m_spilled;
    // Update sequence numbers of the blocks as last read or written, so that
    // a rewrite need not read the block again to move on from its number.
    std::map<std::uint64_t, std::uint16_t> m_diskSequence;
    // Blocks as read from disk in this transaction, as bytes with fixups
    // removed and as parsed nodes, so that each search of it reads and parses
    // a block once. Dropped when the block is written.
    struct BlockBytes {
        device::Bytes bytes;
        std::size_t from = 0;
        std::size_t to = 0;
    };
    const BlockBytes& blockAt(std::uint64_t vcn);
    // The block as the volume keeps it since it was last read and checked, when
    // that is what this transaction would read.
    const RecordStore::CheckedBlock* sharedBlock(std::uint64_t vcn);
    // A block to search without copying it: as staged in its bytes, as the
    // volume keeps it, or read now and left with the volume. Valid until the
    // next block is read or the volume writes.
    struct BlockView {
        std::span<const std::uint8_t> bytes;
        std::size_t from = 0;
        std::size_t to = 0;
    };
    BlockView viewOf(std::uint64_t vcn);
    // Reads a block from the device, removes its fixups and checks it whole.
    RecordStore::CheckedBlock readChecked(std::uint64_t vcn);
    std::map<std::uint64_t, BlockBytes> m_blocks;
    // Blocks staged as their bytes in m_blocks, edited in place; never also in m_pending.
    std::set<std::uint64_t> m_editedBlocks;
    bool m_editInPlace = true;
    bool m_rollbackWhenDropped = true;
    std::vector<EntrySpan> m_spans; // scratch for searching a node's bytes
    std::map<std::uint64_t, Node> m_loaded;
    std::optional<std::vector<IndexEntry>> m_rootEntries;
    std::optional<std::pair<std::size_t, std::size_t>> m_rootValueAt;
    // Where the record's one $INDEX_ALLOCATION lies, as found on construction;
    // dropped with m_rootValueAt whenever the record's attributes move.
    std::optional<std::pair<std::size_t, std::size_t>> m_allocationAt;
    // The record has an attribute list; the index lies in the record all the same.
    bool m_listed = false;
};

} // namespace brelvaro::ntfs
