#include "ParentPath.h"

#include <vector>

#include "VolumePath.h"
#include "device/NTFSError.h"
#include "device/Unicode.h"
#include "ntfs/DirIndex.h"

ParentPath resolveParentPath(NTFSVolume& volume, std::string_view path)
{
    std::vector<std::string_view> parts = pathComponents(path);
    ParentPath result;
    if (parts.empty()) {
        result.display = "/";
        return result;
    }
    std::string directoryPath;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        directoryPath += "/" + std::string(parts[i]);
    result.name = std::string(parts.back());
    result.display = directoryPath + "/" + result.name;
    if (directoryPath.empty())
        return result;
    result.directory = volume.lookup(directoryPath);
    if (!volume.info(result.directory).isDirectory)
        throw NTFSError::notFound("Ordner " + directoryPath);
    return result;
}

std::optional<DirEntry> findEntry(NTFSVolume& volume, const ParentPath& path)
{
    // The ordering search finds only the identical name; remove and rename
    // want exactly that one.
    DirIndex index(volume, path.directory);
    DirIndex::Search search = index.searchPath(utf16FromUTF8(path.name));
    if (search.found) {
        const DirIndex::PathStep& step = search.path.back();
        const Entry& entry = step.node.entries[step.index];
        return dirEntryFromKey(entry.ref, entry.key);
    }
    return volume.find(path.directory, path.name);
}
