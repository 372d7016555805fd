/*
 * Edits the $R index by rebuilding it whole: the root is read and parsed into a list of keys, the
 * list is changed, and a new root value is encoded from it and put into the record. Adding and
 * removing differ only in the function they hand to the shared edit step. Nothing is kept between
 * calls, so each one starts from the record as the store returns it. An index that cannot be
 * edited this way is skipped without an error, and listing its keys then gives an empty result.
 */
#include "extension/ntfs/ReparseIndex.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

namespace {
// A view index entry starts with where its data lies instead of a file
// reference; $R entries carry no data, which would start after the key.
constexpr std::uint16_t dataOffset = IndexEntryField::key + ReparseIndexKey::size;
// 16 bytes of fixed fields, 12 of key and 4 of padding, which keep the next entry on an 8-byte
// boundary.
constexpr std::size_t entryLength = 32;

struct Root {
    std::uint64_t record = 0;
    device::Bytes bytes;
    RawAttr attribute;
    device::Bytes value;
    std::vector<ReparseIndexKey> keys;
};

// The $R root of $Reparse, parsed; none when the volume has none or the
// index has grown beyond its root.
std::optional<Root> readRoot(VolumeMachinery& volume)
{
    std::optional<std::uint64_t> reparse = volume.recordNamed(SystemRecord::extend, "$Reparse");
    if (!reparse)
        return std::nullopt;
    Root root;
    root.record = *reparse;
    root.bytes = volume.records().readRecordBytes(root.record);
    RawAttributes listed = rawAttributes(root.bytes);
    auto found = std::find_if(listed.attributes.begin(), listed.attributes.end(), [](const RawAttr& a) {
        return a.type == AttrType::indexRoot && a.name == "$R" && !a.nonResident;
    });
    if (found == listed.attributes.end())
        return std::nullopt;
    // The attribute's offset and length refer to root.bytes as read; they hold until those bytes
    // are edited.
    root.attribute = *found;
    device::ByteView attribute = device::ByteView(root.bytes).slice(std::size_t(found->offset), std::size_t(found->length));
    device::ByteView value = attribute.slice(attribute.u16(AttrField::valueOffset), attribute.u32(AttrField::valueLength));
    root.value = value.bytes(0, value.size());
    const IndexRoot header = IndexRoot::decode(value.span());
    // With child nodes the root holds only part of the keys, and a rebuild from it would drop the
    // entries that lead to the blocks.
    if (header.node.flags & IndexNodeHeader::hasChildren)
        return std::nullopt;
    IndexEntryCursor cursor(value.span(), header.entriesFrom(), header.entriesTo());
    for (EntrySpan entry = cursor.next(); !entry.isEnd(); entry = cursor.next())
        root.keys.push_back(ReparseIndexKey::parse(cursor.key(entry)));
    return root;
}
} // namespace

ReparseIndexKey ReparseIndexKey::parse(std::span<const std::uint8_t> key)
{
    // The fixed offsets below, 4 bytes of tag and then 8 of reference, rely on this length.
    if (key.size() != size)
        throw device::NTFSError::corrupt("Eintrag im Verzeichnis der Analysepunkte");
    device::ByteView view(key);
    return {view.u32(0), view.u64(4)};
}

device::Bytes ReparseIndexKey::encode() const
{
    device::Bytes key;
    device::appendU32(key, tag);
    device::appendU64(key, reference);
    return key;
}

// The low half of the reference counts before the high half, unlike in a 64-bit comparison:
// 0x0001000000000005 sorts before 0x0000000000000006, because 5 is less than 6. Entries written in
// another order would break searches of the index.
bool ReparseIndexKey::operator<(const ReparseIndexKey& other) const
{
    auto words = [](const ReparseIndexKey& key) {
        return std::tuple(key.tag, std::uint32_t(key.reference), std::uint32_t(key.reference >> 32));
    };
    return words(*this) < words(other);
}

template <typename Change>
void ReparseIndex::edit(Change&& change)
{
    std::optional<Root> root = readRoot(m_volume);
    if (!root)
        return;
    std::vector<ReparseIndexKey> keys = root->keys;
    change(keys);
    // Compared before sorting: adding a key that is present, or removing one that is not, leaves
    // the list equal and costs no write.
    if (keys == root->keys)
        return;
    std::sort(keys.begin(), keys.end());

    // What precedes the node header is carried over from the old root; everything from the node
    // header on is built anew.
    device::Bytes value(root->value.begin(), root->value.begin() + IndexRoot::nodeAt);
    const std::size_t entriesBytes = keys.size() * entryLength + IndexEntryField::minimumLength;
    IndexNodeHeader node;
    // Both ends count from the start of the node header, hence its own size in the sum, and being
    // equal they leave no spare room in the node. Two keys take 2 * 32 = 64 bytes of entries, with
    // the end entry after them.
    node.entriesEnd = node.allocatedEnd = std::uint32_t(IndexNodeHeader::bytes + entriesBytes);
    node.appendTo(value);
    for (const ReparseIndexKey& key : keys) {
        device::appendU16(value, dataOffset);
        device::appendU16(value, 0); // data length
        device::appendU32(value, 0);
        device::appendU16(value, std::uint16_t(entryLength));
        device::appendU16(value, std::uint16_t(ReparseIndexKey::size));
        device::appendU32(value, 0); // flags, reserved
        device::Bytes encoded = key.encode();
        value.insert(value.end(), encoded.begin(), encoded.end());
        device::appendU32(value, 0);
    }
    // The end entry closes the node. It has no key, only its length and the flag at which the
    // cursor in readRoot stops.
    device::appendU64(value, 0);
    device::appendU16(value, std::uint16_t(IndexEntryField::minimumLength));
    device::appendU16(value, 0);
    device::appendU16(value, indexEntryIsEnd);
    device::appendU16(value, 0);
    try {
        replaceAttribute(root->bytes, std::size_t(root->attribute.offset), std::size_t(root->attribute.length),
                         encodeResidentAttribute(AttrType::indexRoot, "$R", value, 0, false));
    } catch (const device::NTFSError& error) {
        // Only the record bytes in memory have been touched so far, so giving up here leaves the
        // index on disk as it was. Other errors go on to the caller.
        if (error.kind() != device::NTFSError::Kind::unsupported)
            throw;
        return; // the root is full
    }
    m_volume.records().writeRecord(root->record, root->bytes);
}

void ReparseIndex::add(const ReparseIndexKey& key)
{
    edit([&](std::vector<ReparseIndexKey>& keys) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    });
}

void ReparseIndex::remove(const ReparseIndexKey& key)
{
    edit([&](std::vector<ReparseIndexKey>& keys) { keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end()); });
}

std::vector<ReparseIndexKey> ReparseIndex::keys()
{
    std::optional<Root> root = readRoot(m_volume);
    return root ? root->keys : std::vector<ReparseIndexKey>{};
}

} // namespace brelvaro::ntfs
