// Staging index nodes, growing the index allocation, and writing or dropping
// the staged changes.
#include <algorithm>
#include <cassert>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterAllocator.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/IndexBlockHeader.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::string_view indexName = IndexRoot::directoryIndexName;
// Where the blocks this writer builds keep their update sequence number.
constexpr std::size_t blockSequenceOffset = 0x28;

std::size_t entrySize(const IndexEntry& entry)
{
    return IndexEntryField::key + (entry.key.size() + 7) / 8 * 8 + (entry.sub ? 8 : 0);
}

bool anyChild(const std::vector<IndexEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const IndexEntry& e) { return e.sub.has_value(); });
}

const RawAttr* findRaw(const RawAttributes& listed, std::uint32_t type)
{
    for (const RawAttr& attribute : listed.attributes)
        if (attribute.type == type && attribute.name == indexName)
            return &attribute;
    return nullptr;
}

// Value bytes of a resident attribute located in a record.
device::ByteView residentValue(const device::Bytes& record, const RawAttr& attribute)
{
    device::ByteView bytes = device::ByteView(record).slice(std::size_t(attribute.offset), std::size_t(attribute.length));
    return bytes.slice(bytes.u16(AttrField::valueOffset), bytes.u32(AttrField::valueLength));
}

// Clusters to add to an index allocation of current clusters that lacks
// needed: as many as it has, up to a step of 8 MiB, so that a growing
// directory keeps its index space in few runs and its record holds their list.
std::uint64_t growthStep(std::uint64_t current, std::uint64_t needed, std::uint64_t clusterSize)
{
    const std::uint64_t largestStep = std::max<std::uint64_t>((8u << 20) / clusterSize, 1);
    return std::max({needed, std::uint64_t(1), std::min(current, largestStep)});
}

// The parts of the pieces that no run of the list maps.
std::vector<ClusterPiece> unmapped(const std::vector<ClusterPiece>& pieces, const RunList& runs)
{
    auto mapped = [&](std::uint64_t cluster) {
        return std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
            return run.lcn && cluster >= *run.lcn && cluster - *run.lcn < run.length;
        });
    };
    std::vector<ClusterPiece> left;
    for (const ClusterPiece& piece : pieces)
        for (std::uint64_t cluster = piece.lcn; cluster < piece.lcn + piece.length; ++cluster) {
            if (mapped(cluster))
                continue;
            if (!left.empty() && left.back().lcn + left.back().length == cluster)
                ++left.back().length;
            else
                left.push_back({cluster, 1});
        }
    return left;
}
} // namespace

std::size_t DirIndex::blockEntriesOffset() const
{
    std::size_t count = std::size_t(m_blockSize) / 512 + 1;
    return (blockSequenceOffset + 2 * count + 7) / 8 * 8 - IndexBlockHeader::nodeAt;
}

std::size_t DirIndex::blockCapacity() const
{
    return std::size_t(m_blockSize) - IndexBlockHeader::nodeAt - blockEntriesOffset();
}

std::size_t DirIndex::entriesSize(const std::vector<IndexEntry>& entries)
{
    std::size_t total = 0;
    for (const IndexEntry& entry : entries)
        total += entrySize(entry);
    return total;
}

device::Bytes DirIndex::serializeEntries(const std::vector<IndexEntry>& entries)
{
    device::Bytes out;
    out.reserve(entriesSize(entries));
    for (const IndexEntry& entry : entries) {
        std::size_t start = out.size();
        device::appendU64(out, entry.isEnd ? 0 : entry.ref);
        device::appendU16(out, std::uint16_t(entrySize(entry)));
        device::appendU16(out, std::uint16_t(entry.isEnd ? 0 : entry.key.size()));
        device::appendU16(out, std::uint16_t((entry.sub ? indexEntryHasChild : 0) | (entry.isEnd ? indexEntryIsEnd : 0)));
        device::appendU16(out, 0);
        if (!entry.isEnd)
            out.insert(out.end(), entry.key.begin(), entry.key.end());
        out.resize(start + entrySize(entry) - (entry.sub ? 8 : 0), 0);
        if (entry.sub)
            device::appendU64(out, *entry.sub);
    }
    return out;
}

void DirIndex::storeAny(Node node, std::size_t depth, bool lostEntries)
{
    if (node.vcn)
        storeNode(std::move(node), depth, lostEntries);
    else
        storeRoot(node.entries);
}

void DirIndex::storeNode(Node node, std::size_t depth, bool lostEntries)
{
    if (entriesSize(node.entries) > blockCapacity())
        throw device::NTFSError::corrupt("Indexblock zu voll");
    std::uint64_t vcn = *node.vcn;
    m_pending[vcn] = std::move(node);
    m_editedBlocks.erase(vcn);
    noteStaged(vcn, depth, lostEntries);
}

void DirIndex::noteStaged(std::uint64_t vcn, std::size_t depth, bool lostEntries)
{
    BlockOrder& order = m_pendingOrder[vcn];
    order.depth = order.lostEntries ? std::min(order.depth, depth) : depth;
    order.lostEntries = order.lostEntries || lostEntries;
}

void DirIndex::storeRoot(const std::vector<IndexEntry>& entries)
{
    RawAttributes listed = rawAttributes(m_raw);
    const RawAttr* root = findRaw(listed, AttrType::indexRoot);
    if (!root || root->nonResident)
        throw device::NTFSError::corrupt("Ordner ohne Index");
    // The fixed part stays as it was, reserved bytes included.
    device::Bytes value = residentValue(m_raw, *root).bytes(0, IndexRoot::nodeAt);
    device::Bytes serialized = serializeEntries(entries);
    IndexNodeHeader node;
    node.entriesEnd = node.allocatedEnd = std::uint32_t(IndexNodeHeader::bytes + serialized.size());
    node.flags = anyChild(entries) ? IndexNodeHeader::hasChildren : 0;
    node.appendTo(value);
    value.insert(value.end(), serialized.begin(), serialized.end());
    replaceAttribute(m_raw, std::size_t(root->offset), std::size_t(root->length),
                     encodeResidentAttribute(AttrType::indexRoot, indexName, value, 0, false));
    m_rawChanged = true;
    m_rootChanged = true;
    m_rootEntries.reset();
    m_rootValueAt.reset();
    m_allocationAt.reset();
}

std::uint64_t DirIndex::allocateBlock()
{
    // The allocation attribute is rebuilt below.
    m_allocation.reset();
    m_rootEntries.reset();
    m_rootValueAt.reset();
    m_allocationAt.reset();
    if (!findRaw(rawAttributes(m_raw), AttrType::indexAllocation)) {
        // New attributes of a record with a list would need entries in it.
        if (m_listed)
            throw device::NTFSError::unsupported("Schreiben in sehr große Ordner (ausgelagerte Attribute)");
        insertAttribute(encodeNonResidentAttribute(m_records.clusterBytes(), AttrType::indexAllocation, indexName, {}, 0, 0, 0, 0), m_raw,
                        &m_records.upcase());
        insertAttribute(encodeResidentAttribute(AttrType::bitmap, indexName, device::Bytes(8, 0), 0, false), m_raw, &m_records.upcase());
        m_rawChanged = true;
    }
    device::Bytes bitmap = indexBits();
    std::uint64_t block = 0;
    // A block freed in this transaction may still be pointed at on disk.
    while (block < 8 * bitmap.size() && ((bitmap[block / 8] >> (block % 8)) & 1 || m_freedBlocks.count(block)))
        ++block;
    if (block == 8 * bitmap.size())
        bitmap.resize(bitmap.size() + 8, 0);
    bitmap[block / 8] |= std::uint8_t(1u << (block % 8));

    MFTRecord parsed = parseRecord(m_raw, m_number);
    std::optional<AttrStream> allocation = streamOf(parsed.attributes, AttrType::indexAllocation, indexName);
    if (!allocation)
        throw device::NTFSError::corrupt("Indexblöcke fehlen");
    const std::uint64_t cluster = m_records.clusterBytes();
    const std::uint64_t blockEnd = (block + 1) * std::uint64_t(m_blockSize);
    auto allocationAttr = std::find_if(parsed.attributes.begin(), parsed.attributes.end(), [](const Attribute& a) {
        return a.type == AttrType::indexAllocation && a.name == indexName;
    });
    std::uint64_t allocated = allocationAttr->allocatedSize;
    std::uint64_t dataSize = allocation->dataSize;
    RunList runs = allocation->runs;
    // With clusters larger than a block the allocation can hold the block
    // already; the data size must still cover it, or readers never see it.
    if (blockEnd > allocated) {
        std::uint64_t needed = (blockEnd - allocated + cluster - 1) / cluster;
        std::uint64_t count = growthStep(allocated / cluster, needed, cluster);
        bool afterLast = !runs.empty() && runs.back().lcn;
        auto take = [&](std::uint64_t clusters) {
            return afterLast ? m_clusters.allocate(clusters, *runs.back().lcn + runs.back().length, false)
                             : m_clusters.allocate(clusters, 0, true);
        };
        std::vector<ClusterPiece> pieces;
        try {
            pieces = take(count);
        } catch (const device::NTFSError& error) {
            // A nearly full volume still gives the directory the block it needs.
            if (error.kind() != device::NTFSError::Kind::noSpace || count == needed)
                throw;
            count = needed;
            pieces = take(count);
        }
        m_newPieces.insert(m_newPieces.end(), pieces.begin(), pieces.end());
        std::uint64_t vcn = allocated / cluster;
        for (const ClusterPiece& piece : pieces) {
            if (!runs.empty() && runs.back().lcn && *runs.back().lcn + runs.back().length == piece.lcn
                && runs.back().vcn + runs.back().length == vcn)
                runs.back().length += piece.length;
            else
                runs.push_back({vcn, piece.lcn, piece.length});
            vcn += piece.length;
        }
        std::uint64_t grownTo = allocated + count * cluster;
        // New clusters hold old device contents; no block there may look valid.
        device::Bytes zeros(std::size_t(std::min<std::uint64_t>(grownTo - allocated, 1 << 20)), 0);
        for (std::uint64_t at = allocated; at < grownTo; at += zeros.size())
            m_records.writeRuns(runs, at, std::span<const std::uint8_t>(zeros.data(), std::min<std::uint64_t>(zeros.size(), grownTo - at)));
        allocated = grownTo;
        stageEditedAsNodes();
        m_loaded.clear();
        m_blocks.clear();
    }
    dataSize = std::max(dataSize, blockEnd);
    storeAllocationAndBits(encodeNonResidentAttribute(m_records.clusterBytes(), AttrType::indexAllocation, indexName, runs, allocated,
                                                               dataSize, dataSize, 0),
                           bitmap);
    std::uint64_t vcn = block * std::uint64_t(m_blockSize) / m_vcnUnit;
    m_newBlocks.insert(vcn);
    return vcn;
}

void DirIndex::freeBlock(std::uint64_t vcn)
{
    RawAttributes listed = rawAttributes(m_raw);
    const RawAttr* bitmapAttr = findRaw(listed, AttrType::bitmap);
    if (!bitmapAttr)
        throw device::NTFSError::corrupt("Ordner ohne Belegungskarte des Index");
    std::uint64_t block = vcn * m_vcnUnit / std::uint64_t(m_blockSize);
    if (bitmapAttr->nonResident) {
        indexBits();
        if (block / 8 >= m_spilled->bits.size())
            throw device::NTFSError::corrupt("Indexblock außerhalb der Belegungskarte");
        m_spilled->bits[std::size_t(block / 8)] &= std::uint8_t(~(1u << (block % 8)));
        m_spilled->changed = true;
    } else {
        device::ByteView value = residentValue(m_raw, *bitmapAttr);
        if (block / 8 >= value.size())
            throw device::NTFSError::corrupt("Indexblock außerhalb der Belegungskarte");
        std::size_t at = std::size_t(value.data() - m_raw.data()) + std::size_t(block / 8);
        m_raw[at] &= std::uint8_t(~(1u << (block % 8)));
    }
    m_freedBlocks.insert(block);
    m_rawChanged = true;
    m_pending.erase(vcn);
    // Bytes edited in place are no longer what the block holds on disk.
    if (m_editedBlocks.erase(vcn))
        m_blocks.erase(vcn);
    m_pendingOrder.erase(vcn);
    m_newBlocks.erase(vcn);
}

void DirIndex::writeBlock(std::uint64_t vcn, const Node& node, const RunList& runs)
{
    device::Bytes entries = serializeEntries(node.entries);
    if (entries.size() > blockCapacity())
        throw device::NTFSError::corrupt("Indexblock zu voll");
    device::Bytes block = blockImage(vcn);
    block.insert(block.end(), entries.begin(), entries.end());
    writeBlockImage(vcn, block, entries.size(), anyChild(node.entries), runs);
}

device::Bytes DirIndex::blockImage(std::uint64_t vcn) const
{
    // Entries are appended; writeBlockImage() clears the rest of the block.
    device::Bytes block;
    block.reserve(std::size_t(m_blockSize));
    block.resize(IndexBlockHeader::nodeAt + blockEntriesOffset(), 0);
    IndexBlockHeader header;
    header.updateSequenceOffset = blockSequenceOffset;
    header.updateSequenceCount = std::uint16_t(m_blockSize / 512 + 1);
    header.vcn = vcn;
    header.node.firstEntry = std::uint32_t(blockEntriesOffset());
    header.node.entriesEnd = 0;
    header.node.allocatedEnd = std::uint32_t(m_blockSize - IndexBlockHeader::nodeAt);
    header.encodeInto(block);
    return block;
}

void DirIndex::writeBlockImage(std::uint64_t vcn, device::Bytes& block, std::size_t entriesBytes, bool hasChildren,
                               const RunList& runs)
{
    block.resize(std::size_t(m_blockSize), 0);
    IndexBlockHeader header = IndexBlockHeader::decode(block);
    header.node.entriesEnd = std::uint32_t(blockEntriesOffset() + entriesBytes);
    header.node.flags = hasChildren ? IndexNodeHeader::hasChildren : 0;
    header.encodeInto(block);
    if (auto known = m_diskSequence.find(vcn); known != m_diskSequence.end())
        device::setU16(block, known->second, blockSequenceOffset);
    else
        continueSequence(block, m_records.readRuns(runs, vcn * m_vcnUnit, fixupStride));
    protectFixups(block);
    m_loaded.erase(vcn);
    m_blocks.erase(vcn);
    m_records.writeRuns(runs, vcn * m_vcnUnit, block);
    const std::uint16_t sequence = device::ByteView(block).u16(blockSequenceOffset);
    m_diskSequence[vcn] = sequence;
    // The block as a read of it would find it, for the next search: the
    // buffer is done with and becomes that block once its fixups are undone.
    applyFixups(block, "INDX");
    const std::size_t first = IndexBlockHeader::nodeAt + blockEntriesOffset();
    m_records.keepCheckedBlock(runs, vcn * m_vcnUnit, {std::move(block), first, first + entriesBytes, sequence});
}

void DirIndex::commit()
{
    shadowBelowTop();
    std::vector<std::uint64_t> fresh, gained, lost;
    const AttrStream* allocation = nullptr;
    if (!m_pending.empty() || !m_editedBlocks.empty()) {
        allocation = &allocationStream();
        for (std::uint64_t vcn : stagedBlocks()) {
            const BlockOrder& order = m_pendingOrder[vcn];
            (m_newBlocks.count(vcn) ? fresh : order.lostEntries ? lost : gained).push_back(vcn);
        }
        std::stable_sort(lost.begin(), lost.end(), [&](std::uint64_t a, std::uint64_t b) {
            return m_pendingOrder[a].depth < m_pendingOrder[b].depth;
        });
    }
    for (std::uint64_t vcn : fresh)
        writeStaged(vcn, allocation->runs);
    // Bits kept in clusters mark the new blocks, and still the freed ones,
    // before any record or block on disk points at what they mark.
    if (m_spilled && m_spilled->changed)
        writeSpilledBits(true);
    // A block that gained a pointer to a new block must not reach the disk
    // before the record says where that block lies and that it is in use;
    // the root on disk stays as it is until the record is written in full.
    if (!fresh.empty() && !gained.empty())
        if (std::optional<device::Bytes> placing = recordPlacingNewBlocks())
            m_records.writeRecord(m_number, *placing);
    for (std::uint64_t vcn : gained)
        writeStaged(vcn, allocation->runs);
    // A freed block stays marked until the blocks that pointed at it are rewritten.
    const bool clearFreedLast = !m_freedBlocks.empty() && !lost.empty();
    if (m_rawChanged) {
        m_records.writeRecord(m_number, clearFreedLast ? recordKeepingFreedBlocks() : m_raw);
        m_rawChanged = clearFreedLast;
    }
    for (std::uint64_t vcn : lost)
        writeStaged(vcn, allocation->runs);
    if (m_spilled && m_spilled->changed) {
        if (!m_freedBlocks.empty())
            writeSpilledBits(false);
        m_spilled->changed = false;
    }
    if (m_rawChanged) {
        m_records.writeRecord(m_number, m_raw);
        m_rawChanged = false;
    }
    m_pending.clear();
    m_editedBlocks.clear();
    m_pendingOrder.clear();
    m_newBlocks.clear();
    m_freedBlocks.clear();
    m_newPieces.clear();
    m_rootChanged = false;
    m_committedRaw = m_raw;
}

// The record as it is on disk, with the staged $INDEX_ALLOCATION and an index
// bitmap that marks the blocks marked on disk and the staged ones. Nothing
// when there is no such record to build (no blocks on disk yet, or no room).
std::optional<device::Bytes> DirIndex::recordPlacingNewBlocks() const
{
    device::Bytes onDisk = m_records.readRecordBytes(m_number);
    RawAttributes staged = rawAttributes(m_raw);
    const RawAttr* stagedAllocation = findRaw(staged, AttrType::indexAllocation);
    const RawAttr* stagedBitmap = findRaw(staged, AttrType::bitmap);
    RawAttributes old = rawAttributes(onDisk);
    const RawAttr* oldAllocation = findRaw(old, AttrType::indexAllocation);
    if (!stagedAllocation || !stagedBitmap || !oldAllocation)
        return std::nullopt;
    try {
        replaceAttribute(onDisk, std::size_t(oldAllocation->offset), std::size_t(oldAllocation->length),
                         device::Bytes(m_raw.begin() + stagedAllocation->offset,
                               m_raw.begin() + stagedAllocation->offset + stagedAllocation->length));
        RawAttributes placed = rawAttributes(onDisk);
        const RawAttr* oldBitmap = findRaw(placed, AttrType::bitmap);
        if (!oldBitmap)
            return std::nullopt;
        if (stagedBitmap->nonResident) {
            // Its clusters mark what the disk marks and the new blocks already.
            replaceAttribute(onDisk, std::size_t(oldBitmap->offset), std::size_t(oldBitmap->length),
                             device::Bytes(m_raw.begin() + stagedBitmap->offset,
                                   m_raw.begin() + stagedBitmap->offset + stagedBitmap->length));
            return onDisk;
        }
        if (oldBitmap->nonResident)
            return std::nullopt;
        device::ByteView stagedBits = residentValue(m_raw, *stagedBitmap);
        device::Bytes bits = stagedBits.bytes(0, stagedBits.size());
        device::ByteView oldBits = residentValue(onDisk, *oldBitmap);
        for (std::size_t i = 0; i < std::min(bits.size(), oldBits.size()); ++i)
            bits[i] |= oldBits.u8(i);
        replaceAttribute(onDisk, std::size_t(oldBitmap->offset), std::size_t(oldBitmap->length),
                         encodeResidentAttribute(AttrType::bitmap, indexName, bits, 0, false));
    } catch (const device::NTFSError&) {
        // No room for the larger attributes next to the old root: the commit
        // goes on without this step, as it would have without it.
        return std::nullopt;
    }
    return onDisk;
}

// The staged record with the blocks freed in this transaction still marked.
device::Bytes DirIndex::recordKeepingFreedBlocks() const
{
    device::Bytes record = m_raw;
    RawAttributes listed = rawAttributes(record);
    const RawAttr* bitmap = findRaw(listed, AttrType::bitmap);
    assert(bitmap); // freeBlock() found it
    // Bits kept in clusters keep the freed blocks marked there until the end.
    if (bitmap->nonResident)
        return record;
    device::ByteView value = residentValue(record, *bitmap);
    std::size_t start = std::size_t(value.data() - record.data());
    for (std::uint64_t block : m_freedBlocks)
        if (block / 8 < value.size())
            record[start + std::size_t(block / 8)] |= std::uint8_t(1u << (block % 8));
    return record;
}

DirIndex::~DirIndex()
{
    // Staged blocks and the staged record never reached the disk; only the
    // clusters of new index space are held until commit() hands them over.
    if (m_rollbackWhenDropped && !m_newPieces.empty())
        rollback();
}

void DirIndex::rollback()
{
    // A commit that stopped part-way may have written the record already:
    // the clusters it maps belong to the directory on disk now.
    std::optional<device::Bytes> onDisk;
    try {
        onDisk = m_records.readRecordBytes(m_number);
        const std::vector<Attribute> attributes = parseRecord(*onDisk, m_number).attributes;
        RunList mapped;
        for (std::uint32_t type : {AttrType::indexAllocation, AttrType::bitmap})
            if (std::optional<AttrStream> stream = streamOf(attributes, type, indexName))
                mapped.insert(mapped.end(), stream->runs.begin(), stream->runs.end());
        m_clusters.release(unmapped(m_newPieces, mapped));
    } catch (const device::NTFSError&) {
        // The clusters stay marked used: lost space, never shared space.
    }
    m_newPieces.clear();
    m_pending.clear();
    m_editedBlocks.clear();
    m_pendingOrder.clear();
    m_newBlocks.clear();
    m_freedBlocks.clear();
    m_spilled.reset();
    m_rawChanged = false;
    m_rootChanged = false;
    // The staged record is dropped with the changes. Rollback runs on error
    // paths and must not throw: without a readable record it falls back to
    // the bytes of the last commit.
    m_raw = onDisk ? *std::move(onDisk) : m_committedRaw;
    m_allocation.reset();
    m_rootEntries.reset();
    m_rootValueAt.reset();
    m_allocationAt.reset();
    m_loaded.clear();
    m_blocks.clear();
}

} // namespace brelvaro::ntfs
