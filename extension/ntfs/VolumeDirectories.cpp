// The up-case table, directory listings, name lookup and path resolution.
#include <algorithm>
#include <iterator>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/DirectoryWalk.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/VolumePathComponents.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::uint64_t upcaseBytes = 131072;

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::uint8_t(c) < 0x80; });
}
} // namespace

void NTFSVolume::loadUpcase()
{
    if (!m_upcase.empty())
        return;
    AttrStream stream = dataStream(SystemRecord::upcase);
    if (stream.dataSize < upcaseBytes)
        throw device::NTFSError::corrupt("$UpCase zu klein");
    // Only the first 65,536 entries are ever used.
    device::Bytes table = read(stream, 0, std::int64_t(upcaseBytes));
    if (table.size() < upcaseBytes)
        throw device::NTFSError::corrupt("$UpCase zu klein");
    UpcaseTable upcase(upcaseBytes / 2);
    for (std::size_t i = 0; i < upcase.size(); ++i)
        upcase[i] = std::uint16_t(table[2 * i] | table[2 * i + 1] << 8);
    m_upcase = std::move(upcase);
}

std::vector<DirEntry> NTFSVolume::list(std::uint64_t directory, bool includeDOSNames)
{
    constexpr std::size_t batchEntries = 512;
    DirectoryWalk walk(*this, directory, includeDOSNames);
    std::vector<DirEntry> entries;
    for (std::vector<DirEntry> batch = walk.next(batchEntries); !batch.empty(); batch = walk.next(batchEntries))
        std::move(batch.begin(), batch.end(), std::back_inserter(entries));
    return entries;
}

bool isListed(const DirEntry& entry)
{
    if (entry.name == ".")
        return false;
    return entry.recordNumber >= SystemRecord::firstUserRecord || !entry.name.starts_with("$");
}

std::optional<std::uint64_t> NTFSVolume::recordNamed(std::uint64_t directory, std::string_view name)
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
            const IndexEntry& found = search.path.back().node.entries[search.path.back().index];
            return dirEntryFromKey(found.ref, found.key);
        }
        std::optional<IndexEntry> found = index.find(units);
        if (!found)
            return std::nullopt;
        return dirEntryFromKey(found->ref, found->key);
    } catch (const device::NTFSError& error) {
        if (error.kind() != device::NTFSError::Kind::unsupported)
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
        // The index finds the stored spelling, and an ASCII name in another
        // case, along one path through its blocks. Other names may differ
        // from what is stored by their normalisation, which the index does
        // not order by: only those, and names it does not find, take a
        // listing of the whole directory.
        std::optional<DirEntry> found = find(current, component, Match::exact);
        if (!found && isASCII(component)) {
            found = find(current, component, Match::ignoringCase);
            if (found && !device::canonicallyEqual(device::lowercased(found->name), device::lowercased(component)))
                found.reset();
        }
        if (found && found->nameSpace != FileNameValue::dos) {
            current = found->recordNumber;
            continue;
        }
        std::vector<DirEntry> entries = list(current, false);
        const DirEntry* chosen = nullptr;
        for (const DirEntry& entry : entries)
            if (device::canonicallyEqual(entry.name, component)) {
                chosen = &entry;
                break;
            }
        if (!chosen) {
            std::string lowered = device::lowercased(component);
            for (const DirEntry& entry : entries)
                if (device::canonicallyEqual(device::lowercased(entry.name), lowered)) {
                    chosen = &entry;
                    break;
                }
        }
        if (!chosen)
            throw device::NTFSError::notFound(std::string(path));
        current = chosen->recordNumber;
    }
    return current;
}

} // namespace brelvaro::ntfs
