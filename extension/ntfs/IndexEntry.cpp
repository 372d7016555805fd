/*
 * Turns the raw entries of an index node into values and compares the file names in their keys.
 * IndexEntryCursor steps through a buffer without copying; parseIndexEntries() uses it to collect
 * a whole node, end entry included. The key functions read a key as a $FILE_NAME value, so they
 * suit directory indexes only.
 */
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/IndexEntry.h"

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSTime.h"

namespace brelvaro::ntfs {

IndexEntryCursor::IndexEntryCursor(std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to)
    : m_buffer(buffer), m_at(from), m_to(to)
{
    // The end comes from the node's header on disk, so it is held against the real buffer first.
    if (to > buffer.size())
        throw device::NTFSError::corrupt("Indexlänge");
}

void IndexEntryCursor::missingEnd()
{
    throw device::NTFSError::corrupt("Index ohne Schlusseintrag");
}

void IndexEntryCursor::badEntry()
{
    throw device::NTFSError::corrupt("Indexeintrag");
}

IndexEntry IndexEntryCursor::entry(const EntrySpan& at) const
{
    device::ByteView view(m_buffer);
    IndexEntry entry;
    entry.isEnd = at.isEnd();
    // The end entry has no reference or key of its own, but it can still lead to a child node.
    if (!entry.isEnd) {
        entry.ref = view.u64(at.offset + IndexEntryField::reference);
        std::span<const std::uint8_t> keyBytes = key(at);
        entry.key.assign(keyBytes.begin(), keyBytes.end());
    }
    entry.sub = child(at);
    return entry;
}

std::optional<std::uint64_t> IndexEntryCursor::child(const EntrySpan& at) const
{
    if (!(at.flags & indexEntryHasChild))
        return std::nullopt;
    // The child's VCN fills the last eight bytes of the entry: at offset 100 with length 96 it is
    // read from 188.
    return device::ByteView(m_buffer).u64(at.offset + at.length - 8);
}

std::vector<IndexEntry> parseIndexEntries(std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to)
{
    IndexEntryCursor cursor(buffer, from, to);
    std::vector<IndexEntry> entries;
    // Only an end entry finishes the loop, so the result always holds at least that one.
    while (true) {
        EntrySpan at = cursor.next();
        entries.push_back(cursor.entry(at));
        if (at.isEnd())
            return entries;
    }
}

std::u16string nameUnits(const device::Bytes& key)
{
    device::ByteView view(key);
    return view.utf16Units(FileNameValue::nameAt, view.u8(FileNameValue::nameLengthAt));
}

namespace {
std::span<const std::uint8_t> nameBytes(std::span<const std::uint8_t> key)
{
    device::ByteView view(key);
    // The length is in UTF-16 units, hence the doubling: 5 units are 10 bytes. The result points
    // into key and is good only as long as key is.
    return view.slice(FileNameValue::nameAt, 2 * std::size_t(view.u8(FileNameValue::nameLengthAt))).span();
}
} // namespace

int compareKeyOrdering(const UpcaseTable& upcase, const device::Bytes& key, std::u16string_view name)
{
    return compareNamesOrdering(upcase, nameBytes(key), name);
}

int compareKeyOrdering(const UpcaseTable& upcase, std::span<const std::uint8_t> key, std::u16string_view name)
{
    return compareNamesOrdering(upcase, nameBytes(key), name);
}

int compareKeyMatching(const UpcaseTable& upcase, const device::Bytes& key, std::u16string_view name)
{
    return compareNamesMatching(upcase, nameBytes(key), name);
}

int compareKeyMatching(const UpcaseTable& upcase, std::span<const std::uint8_t> key, std::u16string_view name)
{
    return compareNamesMatching(upcase, nameBytes(key), name);
}

void checkIndexBlockSize(std::uint64_t blockSize)
{
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 3000 & 2999
    // is not. Zero would pass that test, but the lower limit already rules it out.
    if (blockSize < 512 || blockSize > 1048576 || (blockSize & (blockSize - 1)) != 0)
        throw device::NTFSError::corrupt("Indexblockgröße " + std::to_string(blockSize));
}

DirEntry dirEntryFromKey(std::uint64_t reference, const device::Bytes& key)
{
    device::ByteView view(key);
    DirEntry entry;
    entry.nameSpace = view.u8(FileNameValue::nameSpaceAt);
    entry.name = view.utf16String(FileNameValue::nameAt, view.u8(FileNameValue::nameLengthAt));
    // Only the low 48 bits number the record; entry.reference keeps the full value with its
    // sequence number.
    entry.recordNumber = FileReference::unpack(reference).record;
    entry.reference = reference;
    entry.isDirectory = view.u32(FileNameValue::attributesAt) & FileNameValue::directoryAttribute;
    entry.size = view.u64(FileNameValue::dataSizeAt);
    entry.modified = dateFromNTFSTime(view.u64(FileNameValue::modifiedAt));
    entry.key = key;
    return entry;
}

} // namespace brelvaro::ntfs
