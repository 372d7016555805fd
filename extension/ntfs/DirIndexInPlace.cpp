// Inserting into and removing from a leaf block in its bytes: the change most
// edits are, made without parsing the block's entries into values. The block
// is staged as the bytes kept from reading it, and commit writes it as it
// would write the parsed node. Everything else (the root, nodes staged as
// parsed entries, splits, emptied blocks) goes the general way.
#include <algorithm>
#include <cstring>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"

namespace brelvaro::ntfs {

namespace {
// The length serializeEntries() gives an entry.
std::size_t writtenLength(const EntrySpan& at)
{
    // The end entry counts no key even if its bytes carry one. A key of 82 bytes is padded to 88,
    // and a child adds 8 more.
    bool hasChild = at.flags & indexEntryHasChild;
    return IndexEntryField::key + (at.isEnd() ? 0 : (at.keyLength + 7) / 8 * 8) + (hasChild ? 8 : 0);
}

std::size_t writtenLength(std::size_t keyLength) { return IndexEntryField::key + (keyLength + 7) / 8 * 8; }
} // namespace

// Descends from the root to the entry that matches the name or the one before which it would go. A
// Spot has a vcn only when it lies in a block held as bytes; for the root and for nodes in
// m_pending it is empty, which sends both in-place edits the general way.
DirIndex::Spot DirIndex::spotOf(std::u16string_view name)
{
    const UpcaseTable& upcase = m_records.upcase();
    // The root's bytes in the staged record are always its staged entries.
    device::ByteView root = rootValue();
    std::span<const std::uint8_t> bytes = root.span();
    const IndexRoot header = IndexRoot::decode(bytes);
    std::size_t from = header.entriesFrom();
    std::size_t to = header.entriesTo();
    const std::vector<IndexEntry>* entries = nullptr;
    std::optional<std::uint64_t> vcn;
    for (std::size_t depth = 0;; ++depth) {
        std::optional<std::uint64_t> child;
        if (entries) {
            for (const IndexEntry& entry : *entries) {
                int order = entry.isEnd ? 1 : compareKeyOrdering(upcase, entry.key, name);
                if (order == 0)
                    return Spot{true, entry.ref, std::nullopt, depth, {}};
                if (order > 0) {
                    if (!entry.sub)
                        return Spot{false, 0, std::nullopt, depth, {}};
                    child = entry.sub;
                    break;
                }
            }
        } else {
            int order = 1;
            const EntrySpan at = searchNode(
                bytes, from, to,
                [&](std::span<const std::uint8_t> key) { return compareKeyOrdering(upcase, key, name); }, m_spans,
                order);
            if (order == 0 && !at.isEnd())
                return Spot{true, device::ByteView(bytes).u64(at.offset + IndexEntryField::reference), vcn, depth, at};
            if (!(at.flags & indexEntryHasChild))
                return Spot{false, 0, vcn, depth, at};
            child = IndexEntryCursor(bytes, from, to).child(at);
        }
        // Reached without a child when a parsed node ran out before any entry at or above the
        // name.
        if (!child)
            throw device::NTFSError::corrupt("Index ohne Schlusseintrag");
        // The bound also ends a descent through blocks that point back to one another.
        if (depth + 1 == maxDepth)
            throw device::NTFSError::corrupt("Indexbaum zu tief");
        vcn = *child;
        entries = nullptr;
        if (auto staged = m_pending.find(*vcn); staged != m_pending.end()) {
            entries = &staged->second.entries;
        } else {
            // The same bytes blockAt() would give; an edit takes its own copy.
            BlockView block = viewOf(*vcn);
            bytes = block.bytes;
            from = block.from;
            to = block.to;
        }
    }
}

std::optional<std::uint64_t> DirIndex::referenceOf(std::u16string_view name)
{
    Spot spot = spotOf(name);
    return spot.found ? std::optional<std::uint64_t>(spot.ref) : std::nullopt;
}

// Returns false, with nothing staged, for an edit it leaves to the general way; a name that is
// already there throws instead.
bool DirIndex::insertInPlace(const device::Bytes& key, std::uint64_t ref, std::u16string_view name)
{
    if (!m_editInPlace)
        return false;
    Spot spot = spotOf(name);
    if (spot.found)
        throw device::NTFSError::exists("Name");
    if (!spot.vcn)
        return false;
    // Makes sure m_blocks has this transaction's own copy. It holds the same bytes spotOf
    // searched, so the stop offset is valid in it.
    blockAt(*spot.vcn);
    BlockBytes& block = m_blocks.at(*spot.vcn);
    const std::size_t length = writtenLength(key.size());
    // Split or not is decided on the node as it would be written.
    std::size_t written = length;
    IndexEntryCursor cursor(block.bytes, block.from, block.to);
    for (EntrySpan at = cursor.next();; at = cursor.next()) {
        written += writtenLength(at);
        if (at.isEnd())
            break;
    }
    // Two limits: the node as it will be written must fit the block, and the kept bytes must have
    // room behind block.to. The second can fail alone, as entries kept from disk may be longer
    // than writtenLength makes them.
    if (written > blockCapacity() || length > block.bytes.size() - block.to)
        return false;

    const std::size_t at = spot.stop.offset;
    // Moves the tail, end entry included, up by length. The zero fill then supplies the key's
    // padding and the flags, which are not set below: the new entry has no child and is no end
    // entry.
    std::memmove(block.bytes.data() + at + length, block.bytes.data() + at, block.to - at);
    std::fill_n(block.bytes.begin() + std::ptrdiff_t(at), length, 0);
    device::setU64(block.bytes, ref, at + IndexEntryField::reference);
    device::setU16(block.bytes, std::uint16_t(length), at + IndexEntryField::length);
    device::setU16(block.bytes, std::uint16_t(key.size()), at + IndexEntryField::keyLength);
    std::copy(key.begin(), key.end(), block.bytes.begin() + std::ptrdiff_t(at + IndexEntryField::key));
    block.to += length;
    // A parsed copy of this block would still lack the change, so nodeAt has to parse it anew.
    m_loaded.erase(*spot.vcn);
    m_editedBlocks.insert(*spot.vcn);
    noteStaged(*spot.vcn, spot.depth, false);
    return true;
}

bool DirIndex::removeInPlace(std::u16string_view name)
{
    if (!m_editInPlace)
        return false;
    Spot spot = spotOf(name);
    // A missing name also returns false; remove then searches again and throws. An entry with a
    // child needs its predecessor put in its place, which is more than a change to one block.
    if (!spot.found || !spot.vcn || (spot.stop.flags & indexEntryHasChild))
        return false;
    blockAt(*spot.vcn);
    BlockBytes& block = m_blocks.at(*spot.vcn);
    // A block left with its end entry alone goes the general way, out of the tree.
    std::size_t names = 0;
    IndexEntryCursor cursor(block.bytes, block.from, block.to);
    // Stops at two, enough to know that a name remains after the removal.
    for (EntrySpan at = cursor.next(); !at.isEnd() && names < 2; at = cursor.next())
        ++names;
    if (names < 2)
        return false;

    const std::size_t at = spot.stop.offset;
    // The length found in the bytes, not writtenLength: the whole span as it lies there has to
    // close up.
    const std::size_t length = spot.stop.length;
    std::memmove(block.bytes.data() + at, block.bytes.data() + at + length, block.to - at - length);
    block.to -= length;
    std::fill_n(block.bytes.begin() + std::ptrdiff_t(block.to), length, 0);
    m_loaded.erase(*spot.vcn);
    m_editedBlocks.insert(*spot.vcn);
    noteStaged(*spot.vcn, spot.depth, true);
    return true;
}

// Turns blocks edited as bytes into parsed nodes in m_pending. The searches look there before
// m_blocks, so later edits of these blocks go the general way.
void DirIndex::stageEditedAsNodes()
{
    for (std::uint64_t vcn : m_editedBlocks) {
        const BlockBytes& block = m_blocks.at(vcn);
        m_pending[vcn] = Node{vcn, parseIndexEntries(block.bytes, block.from, block.to)};
    }
    m_editedBlocks.clear();
}

std::vector<std::uint64_t> DirIndex::stagedBlocks() const
{
    std::vector<std::uint64_t> staged;
    staged.reserve(m_pending.size() + m_editedBlocks.size());
    for (const auto& [vcn, node] : m_pending)
        staged.push_back(vcn);
    staged.insert(staged.end(), m_editedBlocks.begin(), m_editedBlocks.end());
    // Both parts have to be ascending already, as inplace_merge merges and does not sort.
    std::inplace_merge(staged.begin(), staged.begin() + std::ptrdiff_t(m_pending.size()), staged.end());
    return staged;
}

void DirIndex::writeStaged(std::uint64_t vcn, const RunList& runs)
{
    if (auto staged = m_pending.find(vcn); staged != m_pending.end()) {
        writeBlock(vcn, staged->second, runs);
        return;
    }
    // The entries go into the new block as serializeEntries() lays them out,
    // each byte written once.
    const BlockBytes& kept = m_blocks.at(vcn);
    device::Bytes block = blockImage(vcn);
    const std::size_t room = blockCapacity();
    std::size_t size = 0;
    bool hasChildren = false;
    IndexEntryCursor cursor(kept.bytes, kept.from, kept.to);
    device::ByteView view(kept.bytes);
    for (EntrySpan at = cursor.next();; at = cursor.next()) {
        const std::size_t length = writtenLength(at);
        const bool hasChild = at.flags & indexEntryHasChild;
        // size never exceeds room, so the subtraction cannot wrap.
        if (length > room - size)
            throw device::NTFSError::corrupt("Indexblock zu voll");
        const std::size_t start = block.size();
        // The end entry is written with reference and key length 0, and flags other than child and
        // end are dropped.
        device::appendU64(block, at.isEnd() ? 0 : view.u64(at.offset + IndexEntryField::reference));
        device::appendU16(block, std::uint16_t(length));
        device::appendU16(block, std::uint16_t(at.isEnd() ? 0 : at.keyLength));
        device::appendU16(block, std::uint16_t((hasChild ? indexEntryHasChild : 0) | (at.isEnd() ? indexEntryIsEnd : 0)));
        device::appendU16(block, 0);
        if (!at.isEnd()) {
            std::span<const std::uint8_t> key = cursor.key(at);
            block.insert(block.end(), key.begin(), key.end());
        }
        // Pads the key to the next multiple of 8 and stops short of the child's number, which
        // takes the entry's last 8 bytes.
        block.resize(start + length - (hasChild ? 8 : 0), 0);
        if (hasChild)
            device::appendU64(block, *cursor.child(at));
        hasChildren = hasChildren || hasChild;
        size += length;
        if (at.isEnd())
            break;
    }
    writeBlockImage(vcn, block, size, hasChildren, runs);
}

} // namespace brelvaro::ntfs
