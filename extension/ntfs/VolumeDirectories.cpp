// The up-case table, directory listings, name lookup and path resolution.
#include <set>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "device/Unicode.h"
#include "ntfs/DirIndex.h"
#include "ntfs/FileNameValue.h"
#include "ntfs/Fixups.h"
#include "ntfs/IndexBlockHeader.h"
#include "ntfs/IndexRoot.h"
#include "ntfs/NTFSVolume.h"
#include "ntfs/VolumePathComponents.h"

namespace {
constexpr std::uint64_t upcaseBytes = 131072;
constexpr std::string_view indexName = IndexRoot::directoryIndexName;
} // namespace

struct NTFSVolume::ListingWalk {
    std::optional<AttrStream> allocation;
    std::uint64_t blockSize = 0;
    std::uint64_t vcnUnit = 0;
    std::set<std::uint64_t> visited;
    std::vector<DirEntry> entries;
};

void NTFSVolume::loadUpcase()
{
    if (!m_upcase.empty())
        return;
    AttrStream stream = dataStream(SystemRecord::upcase);
    if (stream.dataSize < upcaseBytes)
        throw NTFSError::corrupt("$UpCase zu klein");
    // Only the first 65,536 entries are ever used.
    Bytes table = read(stream, 0, std::int64_t(upcaseBytes));
    if (table.size() < upcaseBytes)
        throw NTFSError::corrupt("$UpCase zu klein");
    UpcaseTable upcase(upcaseBytes / 2);
    for (std::size_t i = 0; i < upcase.size(); ++i)
        upcase[i] = std::uint16_t(table[2 * i] | table[2 * i + 1] << 8);
    m_upcase = std::move(upcase);
}

void NTFSVolume::walkListingNode(ListingWalk& walk, std::span<const std::uint8_t> node, std::size_t header,
                                 std::size_t depth)
{
    ByteView view(node);
    const IndexNodeHeader nodeHeader = IndexNodeHeader::decode(node, header);
    std::size_t first = header + nodeHeader.firstEntry;
    std::size_t end = header + std::size_t(nodeHeader.entriesEnd);
    if (end > view.size())
        throw NTFSError::corrupt("Indexlänge");
    std::size_t p = first;
    while (p + IndexEntryField::minimumLength <= end) {
        std::size_t length = view.u16(p + IndexEntryField::length);
        std::size_t keyLength = view.u16(p + IndexEntryField::keyLength);
        std::uint16_t flags = view.u16(p + IndexEntryField::flags);
        if (length < IndexEntryField::minimumLength || length > end - p)
            throw NTFSError::corrupt("Indexeintrag");
        if (flags & indexEntryHasChild) {
            std::uint64_t child = view.u64(p + length - 8);
            if (!walk.allocation || walk.visited.count(child))
                throw NTFSError::corrupt("Indexbaum");
            if (depth == DirIndex::maxDepth)
                throw NTFSError::corrupt("Indexbaum zu tief");
            walk.visited.insert(child);
            Bytes block;
            if (child <= walk.allocation->dataSize / walk.vcnUnit)
                block = m_records.readMetadata(*walk.allocation, child * walk.vcnUnit, walk.blockSize);
            if (block.size() < walk.blockSize)
                throw NTFSError::corrupt("Indexblock " + std::to_string(child) + " fehlt");
            applyFixups(block, "INDX");
            walkListingNode(walk, block, IndexBlockHeader::nodeAt, depth + 1);
        }
        if (flags & indexEntryIsEnd)
            return;
        if (keyLength >= FileNameValue::nameAt) {
            Bytes key = view.bytes(p + IndexEntryField::key, keyLength);
            walk.entries.push_back(dirEntryFromKey(view.u64(p + IndexEntryField::reference), key));
        }
        p += length;
    }
}

std::vector<DirEntry> NTFSVolume::list(std::uint64_t directory, bool includeDOSNames)
{
    MFTRecord record = readRecord(directory);
    if (!record.inUse())
        throw NTFSError::notFound("MFT-Eintrag " + std::to_string(directory) + " ist frei");
    std::vector<Attribute> attributes = allAttributes(std::move(record));
    std::optional<AttrStream> root = stream(attributes, AttrType::indexRoot, indexName);
    if (!root || !root->residentValue)
        throw NTFSError::corrupt("Eintrag " + std::to_string(directory) + " ist kein Verzeichnis");

    ListingWalk walk;
    const Bytes& rootValue = *root->residentValue;
    walk.blockSize = IndexRoot::decode(rootValue).blockBytes;
    checkIndexBlockSize(walk.blockSize);
    walk.allocation = stream(attributes, AttrType::indexAllocation, indexName);
    walk.vcnUnit = walk.blockSize < std::uint64_t(m_clusterSize) ? 512 : std::uint64_t(m_clusterSize);
    walkListingNode(walk, rootValue, IndexRoot::nodeAt, 1);

    if (includeDOSNames)
        return std::move(walk.entries);
    std::vector<DirEntry> result;
    result.reserve(walk.entries.size());
    for (DirEntry& entry : walk.entries)
        if (entry.nameSpace != FileNameValue::dos)
            result.push_back(std::move(entry));
    return result;
}

bool isListed(const DirEntry& entry)
{
    if (entry.name == ".")
        return false;
    return entry.recordNumber >= SystemRecord::firstUserRecord || !entry.name.starts_with("$");
}

std::optional<std::uint64_t> NTFSVolume::indexLookup(std::uint64_t directory, std::string_view name)
{
    std::optional<DirEntry> entry = find(directory, name);
    return entry ? std::optional<std::uint64_t>(entry->recordNumber) : std::nullopt;
}

std::optional<DirEntry> NTFSVolume::find(FileReference directoryReference, std::string_view name, Match match)
{
    const std::uint64_t directory = recordOf(directoryReference);
    std::u16string units = entryName(name);
    loadUpcase();
    try {
        DirIndex index(*this, directory);
        if (match == Match::exact) {
            // The ordering search ends at the identical name only.
            DirIndex::Search search = index.searchPath(units);
            if (!search.found)
                return std::nullopt;
            const Entry& found = search.path.back().node.entries[search.path.back().index];
            return dirEntryFromKey(found.ref, found.key);
        }
        std::optional<Entry> found = index.find(units);
        if (!found)
            return std::nullopt;
        return dirEntryFromKey(found->ref, found->key);
    } catch (const NTFSError& error) {
        if (error.kind() != NTFSError::Kind::unsupported)
            throw;
    }
    // The index editor refuses directories with an attribute list; a listing
    // still finds the name.
    for (DirEntry& entry : list(directory, true)) {
        std::u16string candidate = nameUnits(entry.key);
        if (match == Match::exact ? candidate == units : compareNamesMatching(m_upcase, candidate, units) == 0)
            return std::move(entry);
    }
    return std::nullopt;
}

std::uint64_t NTFSVolume::lookup(std::string_view path)
{
    std::uint64_t current = rootRecord;
    for (std::string_view component : pathComponents(path)) {
        std::vector<DirEntry> entries = list(current, false);
        const DirEntry* chosen = nullptr;
        for (const DirEntry& entry : entries)
            if (canonicallyEqual(entry.name, component)) {
                chosen = &entry;
                break;
            }
        if (!chosen) {
            std::string lowered = lowercased(component);
            for (const DirEntry& entry : entries)
                if (canonicallyEqual(lowercased(entry.name), lowered)) {
                    chosen = &entry;
                    break;
                }
        }
        if (!chosen)
            throw NTFSError::notFound(std::string(path));
        current = chosen->recordNumber;
    }
    return current;
}
