// Opening a directory index, loading its nodes and searching it.
#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrStream.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/IndexBlockHeader.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::string_view indexName = IndexRoot::directoryIndexName;

// The resident value of the record's $INDEX_ROOT "$I30", or nothing.
std::optional<device::ByteView> indexRootValue(const device::Bytes& raw, const RawAttributes& listed)
{
    for (const RawAttr& attribute : listed.attributes) {
        if (attribute.type != AttrType::indexRoot || attribute.name != indexName || attribute.nonResident)
            continue;
        // Value offset and length count from the start of the attribute, so the attribute is cut
        // out first. The view returned points into raw and lasts as long as those bytes stay in
        // place.
        device::ByteView bytes = device::ByteView(raw).slice(std::size_t(attribute.offset), std::size_t(attribute.length));
        return bytes.slice(bytes.u16(AttrField::valueOffset), bytes.u32(AttrField::valueLength));
    }
    return std::nullopt;
}

std::optional<device::ByteView> indexRootValue(const device::Bytes& raw) { return indexRootValue(raw, rawAttributes(raw)); }
// Walks a node through to its end entry, so that a node is refused whole
// when any of its entries is damaged, whichever entry a search stops at.
void checkNode(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to)
{
    IndexEntryCursor cursor(bytes, from, to);
    while (!cursor.next().isEnd()) {
    }
}

// What one node says of a name: the entry that matches it, or the child to
// search next, or neither.
struct NodeAnswer {
    std::optional<IndexEntry> match;
    std::optional<std::uint64_t> child;
};

// Compares with compareKeyMatching, where spotOf and searchPath use compareKeyOrdering. A match is
// copied into the answer; an entry without a child gives an empty answer, which ends the search.
// spans is working space for searchNode, handed in so that one buffer serves many nodes.
NodeAnswer lookIn(const UpcaseTable& upcase, std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
                  std::u16string_view name, std::vector<EntrySpan>& spans)
{
    int order = 1;
    const EntrySpan at = searchNode(
        bytes, from, to, [&](std::span<const std::uint8_t> key) { return compareKeyMatching(upcase, key, name); },
        spans, order);
    IndexEntryCursor cursor(bytes, from, to);
    if (order == 0 && !at.isEnd())
        return {cursor.entry(at), std::nullopt};
    if (at.flags & indexEntryHasChild)
        return {std::nullopt, cursor.child(at)};
    return {};
}

// The same answer from parsed entries: names below the searched one are passed over, and the first
// greater entry or the end entry gives the child, which is empty in a leaf.
NodeAnswer lookIn(const UpcaseTable& upcase, const std::vector<IndexEntry>& entries, std::u16string_view name)
{
    for (const IndexEntry& entry : entries) {
        if (!entry.isEnd) {
            int order = compareKeyMatching(upcase, entry.key, name);
            if (order == 0)
                return {entry, std::nullopt};
            if (order < 0)
                continue;
        }
        return {std::nullopt, entry.sub};
    }
    return {};
}
} // namespace

// Reads the record and notes where the index lies in it. Index blocks are not read here but later,
// as searches reach them.
DirIndex::DirIndex(VolumeMachinery& volume, std::uint64_t number)
    : m_records(volume.records()), m_clusters(volume.clusters()), m_number(number)
{
    m_raw = m_records.readRecordBytes(number);
    m_committedRaw = m_raw;
    std::uint16_t flags = device::ByteView(m_raw).u16(RecordField::flags);
    // Both flags must be set, so a file's record and a record no longer in use are refused alike.
    if ((flags & (recordInUse | recordIsDirectory)) != (recordInUse | recordIsDirectory))
        throw device::NTFSError::notFound("Eintrag " + std::to_string(number) + " ist kein Ordner");
    RawAttributes listed = rawAttributes(m_raw);
    for (const RawAttr& attribute : listed.attributes)
        if (attribute.type == AttrType::attributeList)
            requireIndexInBase();
    std::optional<device::ByteView> root = indexRootValue(m_raw, listed);
    if (!root)
        throw device::NTFSError::corrupt("Ordner " + std::to_string(number) + " ohne Index");
    // Kept as offset and size rather than as a pointer, since m_raw is edited and may be
    // reallocated.
    m_rootValueAt.emplace(std::size_t(root->data() - m_raw.data()), root->size());
    std::size_t allocations = 0;
    for (const RawAttr& attribute : listed.attributes)
        if (attribute.type == AttrType::indexAllocation && attribute.name == indexName && ++allocations == 1)
            m_allocationAt.emplace(std::size_t(attribute.offset), std::size_t(attribute.length));
    // With several pieces no single attribute describes the stream; an empty position makes
    // allocationStream gather them all.
    if (allocations > 1)
        m_allocationAt.reset();
    std::uint32_t blockSize = IndexRoot::decode(root->span()).blockBytes;
    checkIndexBlockSize(blockSize);
    m_blockSize = blockSize;
    // Blocks smaller than a cluster are numbered in units of 512 bytes, others in clusters. Blocks
    // of 4096 are 8 numbers apart with clusters of 8192, and 1 apart with clusters of 4096.
    m_vcnUnit = m_blockSize < std::int64_t(m_records.clusterBytes()) ? 512 : m_records.clusterBytes();
    m_spans.reserve(64);
}

void DirIndex::requireIndexInBase()
{
    // A list of other attributes (names, streams, security) leaves the index
    // as it is; parts of it in extension records are beyond this editor.
    m_listed = true;
    std::vector<Attribute> attributes = parseRecord(m_raw, m_number).attributes;
    std::erase_if(attributes, [](const Attribute& a) { return a.type != AttrType::attributeList; });
    std::optional<AttrStream> stream = streamOf(attributes, AttrType::attributeList, "");
    // Checked before the read, so that a damaged size cannot ask for a huge buffer.
    if (!stream || stream->dataSize > AttributeList::maxBytes)
        throw device::NTFSError::corrupt("Attributliste zu groß");
    const AttributeList list = AttributeList::parse(m_records.read(*stream, 0));
    for (const AttributeListEntry& entry : list.entries()) {
        const bool ofIndex = entry.type == AttrType::indexRoot || entry.type == AttrType::indexAllocation
                             || entry.type == AttrType::bitmap;
        if (ofIndex && entry.name == indexName && entry.record.record != m_number)
            throw device::NTFSError::unsupported("Schreiben in sehr große Ordner (ausgelagerte Attribute)");
    }
}

// Parses anew on each call; rootView keeps the result. Being const, it cannot note a missing
// position as rootValue does, and looks through the record instead.
std::vector<IndexEntry> DirIndex::rootEntries() const
{
    std::optional<device::ByteView> root = m_rootValueAt
        ? std::optional<device::ByteView>(device::ByteView(m_raw).slice(m_rootValueAt->first, m_rootValueAt->second))
        : indexRootValue(m_raw);
    if (!root)
        throw device::NTFSError::corrupt("Ordner ohne Index");
    const IndexRoot header = IndexRoot::decode(root->span());
    return parseIndexEntries(root->span(), header.entriesFrom(), header.entriesTo());
}

// Gives a copy that the caller may change without touching the kept node.
DirIndex::Node DirIndex::loadNode(std::uint64_t vcn)
{
    return nodeAt(vcn);
}

// Looks at staged nodes first, since m_loaded and m_blocks may still hold the block from before
// the change. An in-place edit erases the node from m_loaded, so the reference must not be held
// across one.
const DirIndex::Node& DirIndex::nodeAt(std::uint64_t vcn)
{
    if (auto staged = m_pending.find(vcn); staged != m_pending.end())
        return staged->second;
    if (auto loaded = m_loaded.find(vcn); loaded != m_loaded.end())
        return loaded->second;
    const BlockBytes& block = blockAt(vcn);
    return m_loaded.emplace(vcn, Node{vcn, parseIndexEntries(block.bytes, block.from, block.to)}).first->second;
}

const RecordStore::CheckedBlock* DirIndex::sharedBlock(std::uint64_t vcn)
{
    // Only blocks this transaction has not read itself, which it may have
    // edited, and only where blockAt() would read the device bytes.
    if (m_blocks.count(vcn))
        return nullptr;
    const AttrStream& allocation = allocationStream();
    const std::uint64_t offset = vcn * m_vcnUnit, count = std::uint64_t(m_blockSize);
    // The block must lie whole within the initialised and the data size. With both at 8192 and
    // units and blocks of 4096, block 1 ends exactly at the limit and passes, while block 2 starts
    // there and does not. The min keeps the last subtraction from wrapping when offset lies beyond
    // dataSize.
    if (allocation.residentValue || offset >= allocation.initializedSize || count > allocation.initializedSize - offset
        || count > allocation.dataSize - std::min(offset, allocation.dataSize))
        return nullptr;
    return m_records.checkedBlock(allocation.runs, offset, std::size_t(count));
}

// Puts the block into m_blocks as this transaction's own copy, which the in-place edits change.
// For mere reading, viewOf avoids that copy where it can.
const DirIndex::BlockBytes& DirIndex::blockAt(std::uint64_t vcn)
{
    if (auto known = m_blocks.find(vcn); known != m_blocks.end())
        return known->second;
    if (const RecordStore::CheckedBlock* checked = sharedBlock(vcn)) {
        // readChecked is skipped on this path, so the sequence it would note is taken from the
        // shared block.
        m_diskSequence[vcn] = checked->sequence;
        return m_blocks.emplace(vcn, BlockBytes{checked->bytes, checked->from, checked->to}).first->second;
    }
    RecordStore::CheckedBlock block = readChecked(vcn);
    // One copy goes to the record store and the other stays here, so that edits do not reach the
    // stored one.
    RecordStore::CheckedBlock copy = block;
    m_records.keepCheckedBlock(allocationStream().runs, vcn * m_vcnUnit, std::move(copy));
    return m_blocks.emplace(vcn, BlockBytes{std::move(block.bytes), block.from, block.to}).first->second;
}

DirIndex::BlockView DirIndex::viewOf(std::uint64_t vcn)
{
    // An own copy comes first, because it may carry edits that the shared block lacks.
    if (auto known = m_blocks.find(vcn); known != m_blocks.end())
        return {known->second.bytes, known->second.from, known->second.to};
    const RecordStore::CheckedBlock* checked = sharedBlock(vcn);
    if (!checked) {
        RecordStore::CheckedBlock block = readChecked(vcn);
        checked = m_records.keepCheckedBlock(allocationStream().runs, vcn * m_vcnUnit, std::move(block));
        if (!checked) {
            const BlockBytes& own =
                m_blocks.emplace(vcn, BlockBytes{std::move(block.bytes), block.from, block.to}).first->second;
            return {own.bytes, own.from, own.to};
        }
    }
    return {checked->bytes, checked->from, checked->to};
}

// Reads a block and walks all its entries before handing it on, so the searches need not walk a
// kept block again.
RecordStore::CheckedBlock DirIndex::readChecked(std::uint64_t vcn)
{
    const AttrStream* allocation = &allocationStream();
    device::Bytes block;
    // Bounds vcn before it is multiplied, so that a damaged child number cannot wrap round to a
    // valid offset. A block out of range stays empty and fails the size check below.
    if (vcn <= allocation->dataSize / m_vcnUnit)
        block = m_records.readMetadata(*allocation, vcn * m_vcnUnit, std::size_t(m_blockSize));
    if (block.size() < std::size_t(m_blockSize))
        throw device::NTFSError::corrupt("Indexblock " + std::to_string(vcn) + " fehlt");
    // On disk the last two bytes of each 512-byte stride hold the update sequence number; the real
    // bytes have to be back before any entry is read.
    applyFixups(block, "INDX");
    const IndexBlockHeader header = IndexBlockHeader::decode(block);
    std::uint16_t sequence = device::ByteView(block).u16(header.updateSequenceOffset);
    m_diskSequence[vcn] = sequence;
    const std::size_t from = header.entriesFrom(), to = header.entriesTo();
    checkNode(block, from, to);
    return {std::move(block), from, to, sequence};
}

// Finds the root value again when no position is noted, and notes it. The view points into m_raw
// and must not be used after the record has changed.
device::ByteView DirIndex::rootValue()
{
    if (!m_rootValueAt) {
        std::optional<device::ByteView> root = indexRootValue(m_raw);
        if (!root)
            throw device::NTFSError::corrupt("Ordner ohne Index");
        m_rootValueAt.emplace(std::size_t(root->data() - m_raw.data()), root->size());
    }
    return device::ByteView(m_raw).slice(m_rootValueAt->first, m_rootValueAt->second);
}

const std::vector<IndexEntry>& DirIndex::rootView()
{
    if (!m_rootEntries)
        m_rootEntries = rootEntries();
    return *m_rootEntries;
}

// The result is kept in m_allocation and returned from then on without a look at m_raw, so a
// change to the attribute has to be carried over there.
const AttrStream& DirIndex::allocationStream()
{
    if (m_allocation)
        return *m_allocation;
    // Only the allocation's attributes are parsed, not the whole record, and
    // the one attribute of a record only when the volume has not seen its bytes.
    if (m_allocationAt) {
        std::span<const std::uint8_t> raw =
            device::ByteView(m_raw).slice(m_allocationAt->first, m_allocationAt->second).span();
        if (const AttrStream* kept = m_records.keptStream(raw))
            return m_allocation.emplace(*kept);
        m_allocation = streamOf({parseAttribute(raw)}, AttrType::indexAllocation, indexName);
        if (!m_allocation)
            throw device::NTFSError::corrupt("Indexblöcke fehlen");
        m_records.keepStream(raw, *m_allocation);
        return *m_allocation;
    }
    // Without a single noted attribute, each piece in the record is parsed and streamOf makes one
    // stream of them.
    std::vector<Attribute> allocation;
    for (const RawAttr& attribute : rawAttributes(m_raw).attributes)
        if (attribute.type == AttrType::indexAllocation && attribute.name == indexName)
            allocation.push_back(parseAttribute(
                device::ByteView(m_raw).slice(std::size_t(attribute.offset), std::size_t(attribute.length)).span()));
    m_allocation = streamOf(allocation, AttrType::indexAllocation, indexName);
    if (!m_allocation)
        throw device::NTFSError::corrupt("Indexblöcke fehlen");
    return *m_allocation;
}

std::optional<IndexEntry> DirIndex::find(std::u16string_view name)
{
    // The same search of the same directory on the same device gives the
    // same answer: a lookup and the create or remove after it search once.
    const bool asOnDisk = !m_rawChanged && m_pending.empty() && m_editedBlocks.empty();
    // lastFound gives a pointer to an optional: null means the search is not remembered, an empty
    // optional that the name is known to be absent.
    if (asOnDisk)
        if (const std::optional<IndexEntry>* known = m_records.lastFound(m_number, name))
            return *known;
    std::optional<IndexEntry> found = search(name);
    if (asOnDisk)
        m_records.noteFound(m_number, name, found);
    return found;
}

// Descends for one name without building a path. Staged nodes are searched in place of their
// blocks, so names not yet written are found as well.
std::optional<IndexEntry> DirIndex::search(std::u16string_view name)
{
    const UpcaseTable& upcase = m_records.upcase();
    std::optional<device::ByteView> root = rootValue();
    const IndexRoot header = IndexRoot::decode(root->span());
    const std::size_t from = header.entriesFrom(), to = header.entriesTo();
    // The root does not pass through readChecked, so it is walked here on each search.
    checkNode(root->span(), from, to);
    NodeAnswer answer = lookIn(upcase, root->span(), from, to, name, m_spans);
    for (std::size_t depth = 1;; ++depth) {
        if (answer.match || !answer.child)
            return std::move(answer.match);
        if (depth == maxDepth)
            throw device::NTFSError::corrupt("Indexbaum zu tief");
        const std::uint64_t vcn = *answer.child;
        if (auto staged = m_pending.find(vcn); staged != m_pending.end()) {
            answer = lookIn(upcase, staged->second.entries, name);
        } else {
            // Searched where it is kept: a search writes nothing.
            BlockView block = viewOf(vcn);
            answer = lookIn(upcase, block.bytes, block.from, block.to, name, m_spans);
        }
    }
}

// Records the nodes from the root down, each as a copy with the index where the search stopped: at
// the match, at the entry whose child comes next, or at the place for a new name. Callers edit
// these copies and then store them. A match in an inner node ends the path there, so path.back()
// need not be a leaf.
DirIndex::Search DirIndex::searchPath(std::u16string_view name)
{
    const UpcaseTable& upcase = m_records.upcase();
    Search search;
    const std::vector<IndexEntry>* entries = &rootView();
    std::optional<std::vector<IndexEntry>> copied;
    std::optional<std::uint64_t> vcn;
    while (true) {
        std::size_t stop = 0;
        bool found = false;
        for (; stop < entries->size(); ++stop) {
            const IndexEntry& entry = (*entries)[stop];
            if (entry.isEnd)
                break;
            int order = compareKeyOrdering(upcase, entry.key, name);
            if (order == 0)
                found = true;
            if (order >= 0)
                break;
        }
        search.path.push_back({Node{vcn, copied ? std::move(*copied) : *entries}, stop});
        // The entries may just have been moved out of copied, so the pointer has to follow them
        // into the path.
        entries = &search.path.back().node.entries;
        if (found) {
            search.found = true;
            return search;
        }
        // No child, or no end entry that could have one: the name is absent, and stop is where it
        // would go.
        if (stop == entries->size() || !(*entries)[stop].sub)
            return search;
        if (search.path.size() == maxDepth)
            throw device::NTFSError::corrupt("Indexbaum zu tief");
        vcn = *(*entries)[stop].sub;
        // A block only read so far is parsed straight into the path, not kept parsed as well.
        copied.reset();
        if (m_pending.count(*vcn) || m_loaded.count(*vcn)) {
            entries = &nodeAt(*vcn).entries;
        } else {
            const BlockBytes& block = blockAt(*vcn);
            copied = parseIndexEntries(block.bytes, block.from, block.to);
            entries = &*copied;
        }
    }
}

} // namespace brelvaro::ntfs
