#include "ntfs/IndexEntry.h"

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "ntfs/DirEntry.h"
#include "ntfs/MFTRecord.h"
#include "ntfs/NTFSTime.h"

std::vector<Entry> parseIndexEntries(std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to)
{
    ByteView view(buffer);
    if (to > view.size())
        throw NTFSError::corrupt("Indexlänge");
    std::vector<Entry> entries;
    std::size_t p = from;
    while (true) {
        if (p > to || to - p < IndexEntryField::minimumLength)
            throw NTFSError::corrupt("Index ohne Schlusseintrag");
        std::size_t length = view.u16(p + IndexEntryField::length);
        std::size_t keyLength = view.u16(p + IndexEntryField::keyLength);
        std::uint16_t flags = view.u16(p + IndexEntryField::flags);
        if (length < IndexEntryField::minimumLength || length > to - p)
            throw NTFSError::corrupt("Indexeintrag");
        Entry entry;
        entry.isEnd = flags & indexEntryIsEnd;
        if (!entry.isEnd) {
            entry.ref = view.u64(p + IndexEntryField::reference);
            entry.key = view.bytes(p + IndexEntryField::key, keyLength);
        }
        if (flags & indexEntryHasChild)
            entry.sub = view.u64(p + length - 8);
        entries.push_back(std::move(entry));
        if (entries.back().isEnd)
            return entries;
        p += length;
    }
}

std::u16string nameUnits(const Bytes& key)
{
    ByteView view(key);
    return view.utf16Units(FileNameField::name, view.u8(FileNameField::nameLength));
}

namespace {
std::span<const std::uint8_t> nameBytes(const Bytes& key)
{
    ByteView view(key);
    return view.slice(FileNameField::name, 2 * std::size_t(view.u8(FileNameField::nameLength))).span();
}
} // namespace

int compareKeyOrdering(const UpcaseTable& upcase, const Bytes& key, std::u16string_view name)
{
    return compareNamesOrdering(upcase, nameBytes(key), name);
}

int compareKeyMatching(const UpcaseTable& upcase, const Bytes& key, std::u16string_view name)
{
    return compareNamesMatching(upcase, nameBytes(key), name);
}

void checkIndexBlockSize(std::uint64_t blockSize)
{
    if (blockSize < 512 || blockSize > 1048576 || (blockSize & (blockSize - 1)) != 0)
        throw NTFSError::corrupt("Indexblockgröße " + std::to_string(blockSize));
}

DirEntry dirEntryFromKey(std::uint64_t reference, const Bytes& key)
{
    ByteView view(key);
    DirEntry entry;
    entry.nameSpace = view.u8(FileNameField::nameSpace);
    entry.name = view.utf16String(FileNameField::name, view.u8(FileNameField::nameLength));
    entry.recordNumber = reference & referenceRecordMask;
    entry.reference = reference;
    entry.isDirectory = view.u32(FileNameField::attributes) & fileAttributeDirectory;
    entry.size = view.u64(FileNameField::dataSize);
    entry.modified = dateFromNTFSTime(view.u64(FileNameField::modified));
    entry.key = key;
    return entry;
}
