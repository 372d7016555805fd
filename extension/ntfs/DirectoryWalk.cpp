#include "extension/ntfs/DirectoryWalk.h"

#include <algorithm>

#include "extension/device/ByteView.h"

#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/IndexBlockHeader.h"
#include "extension/ntfs/IndexNodeHeader.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::string_view indexName = IndexRoot::directoryIndexName;

// Keys too short to hold a name are kept empty and passed over, their
// children walked all the same.
bool holdsName(const IndexEntry& entry) { return !entry.isEnd && !entry.key.empty(); }

// The entries of one node. Listing is lenient where the index editor is
// strict: entries that run exactly to the node's end without an end entry
// still list, as if it followed.
std::vector<IndexEntry> listedNode(std::span<const std::uint8_t> node, std::size_t header)
{
    device::ByteView view(node);
    const IndexNodeHeader nodeHeader = IndexNodeHeader::decode(node, header);
    const std::size_t end = header + std::size_t(nodeHeader.entriesEnd);
    if (end > view.size())
        throw device::NTFSError::corrupt("Indexlänge");
    std::vector<IndexEntry> entries;
    std::size_t p = header + nodeHeader.firstEntry;
    while (p + IndexEntryField::minimumLength <= end) {
        const std::size_t length = view.u16(p + IndexEntryField::length);
        const std::size_t keyLength = view.u16(p + IndexEntryField::keyLength);
        const std::uint16_t flags = view.u16(p + IndexEntryField::flags);
        if (length < IndexEntryField::minimumLength || length > end - p)
            throw device::NTFSError::corrupt("Indexeintrag");
        IndexEntry entry;
        entry.ref = view.u64(p + IndexEntryField::reference);
        if (flags & indexEntryHasChild)
            entry.sub = view.u64(p + length - 8);
        entry.isEnd = flags & indexEntryIsEnd;
        if (!entry.isEnd && keyLength >= FileNameValue::nameAt)
            entry.key = view.bytes(p + IndexEntryField::key, keyLength);
        entries.push_back(std::move(entry));
        if (entries.back().isEnd)
            return entries;
        p += length;
    }
    IndexEntry last;
    last.isEnd = true;
    entries.push_back(std::move(last));
    return entries;
}
} // namespace

DirectoryWalk::DirectoryWalk(VolumeMachinery& volume, std::uint64_t directory, bool includeDOSNames)
    : m_records(volume.records()), m_includeDOSNames(includeDOSNames)
{
    MFTRecord record = parseRecord(m_records.readRecordBytes(directory), directory);
    if (!record.inUse())
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(directory) + " ist frei");
    std::vector<Attribute> attributes = volume.allAttributes(std::move(record));
    std::optional<AttrStream> root = streamOf(attributes, AttrType::indexRoot, indexName);
    if (!root || !root->residentValue)
        throw device::NTFSError::corrupt("Eintrag " + std::to_string(directory) + " ist kein Verzeichnis");
    const device::Bytes& rootValue = *root->residentValue;
    const IndexRoot header = IndexRoot::decode(rootValue);
    m_blockSize = header.blockBytes;
    checkIndexBlockSize(m_blockSize);
    m_rootEntries = listedNode(rootValue, IndexRoot::nodeAt);
    m_allocation = streamOf(attributes, AttrType::indexAllocation, indexName);
    const std::uint64_t clusterBytes = m_records.clusterBytes();
    m_vcnUnit = m_blockSize < clusterBytes ? 512 : clusterBytes;
    volume.loadUpcase();
}

void DirectoryWalk::resumeAfter(std::u16string name)
{
    m_after = std::move(name);
    m_descended = false;
    m_walkedBlocks.clear();
}

std::vector<DirEntry> DirectoryWalk::next(std::size_t count)
{
    std::vector<DirEntry> out;
    if (!m_descended) {
        descend();
        m_descended = true;
    }
    while (out.size() < count && !m_frames.empty()) {
        Frame& frame = m_frames.back();
        if (frame.at >= frame.entries.size()) {
            m_frames.pop_back();
            continue;
        }
        const IndexEntry& entry = frame.entries[frame.at];
        // In order: the names below an entry come before it.
        if (!frame.childWalked && entry.sub) {
            frame.childWalked = true;
            push(*entry.sub);
            continue;
        }
        if (entry.isEnd) {
            m_frames.pop_back();
            continue;
        }
        handOut(entry, out);
        ++frame.at;
        frame.childWalked = false;
    }
    return out;
}

void DirectoryWalk::descend()
{
    const UpcaseTable& upcase = m_records.upcase();
    m_frames.clear();
    push(std::nullopt);
    while (true) {
        Frame& frame = m_frames.back();
        std::size_t at = 0;
        if (m_after)
            while (at < frame.entries.size() && !frame.entries[at].isEnd
                   && (!holdsName(frame.entries[at])
                       || compareKeyOrdering(upcase, frame.entries[at].key, *m_after) <= 0))
                ++at;
        frame.at = at;
        if (at == frame.entries.size() || !frame.entries[at].sub)
            return;
        // Names below the first entry after the position may still lie before it.
        frame.childWalked = true;
        push(*frame.entries[at].sub);
    }
}

void DirectoryWalk::push(std::optional<std::uint64_t> vcn)
{
    // No block is walked twice between two resumptions, so a damaged tree
    // that points back at its blocks ends. The blocks walked are kept, not a
    // bit for each the allocation's size from disk could hold.
    if (vcn && (!m_allocation || !m_walkedBlocks.insert(*vcn).second))
        throw device::NTFSError::corrupt("Indexbaum");
    if (m_frames.size() == DirIndex::maxDepth)
        throw device::NTFSError::corrupt("Indexbaum zu tief");
    m_frames.push_back({vcn, vcn ? blockEntries(*vcn) : m_rootEntries, 0, false});
}

std::vector<IndexEntry> DirectoryWalk::blockEntries(std::uint64_t vcn)
{
    device::Bytes block;
    if (vcn <= m_allocation->dataSize / m_vcnUnit)
        block = m_records.readMetadata(*m_allocation, vcn * m_vcnUnit, std::size_t(m_blockSize));
    if (block.size() < m_blockSize)
        throw device::NTFSError::corrupt("Indexblock " + std::to_string(vcn) + " fehlt");
    applyFixups(block, "INDX");
    return listedNode(block, IndexBlockHeader::nodeAt);
}

void DirectoryWalk::handOut(const IndexEntry& entry, std::vector<DirEntry>& out)
{
    if (!holdsName(entry))
        return;
    // A resumed walk hands out nothing at or before its position, even from
    // an index out of order, so that a listing resumed again and again ends.
    if (m_after && compareKeyOrdering(m_records.upcase(), entry.key, *m_after) <= 0)
        return;
    DirEntry listed = dirEntryFromKey(entry.ref, entry.key);
    if (m_includeDOSNames || listed.nameSpace != FileNameValue::dos)
        out.push_back(std::move(listed));
}

} // namespace brelvaro::ntfs
