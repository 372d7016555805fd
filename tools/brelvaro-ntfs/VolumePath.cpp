#include "tools/brelvaro-ntfs/VolumePath.h"

#include <vector>

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfscli {

VolumePath resolveVolumePath(ntfs::NTFSVolume& volume, std::string_view path)
{
    std::vector<std::string_view> parts = ntfs::pathComponents(path);
    VolumePath result;
    if (parts.empty()) {
        result.record = ntfs::NTFSVolume::rootRecord;
        result.display.assign(1, '/');
        return result;
    }
    std::string parentPath;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        parentPath.append(1, '/').append(parts[i]);
    result.display = parentPath;
    result.display.append(1, '/').append(parts.back());
    result.record = volume.lookup(path);

    // The lookup matches case-insensitively; show the name as the volume
    // stores it. Of several hard links in one directory, take the one typed:
    // the entry find() gives for it, unless that is a DOS name. Only then is
    // the directory listed, which costs as much as the directory is large.
    std::uint64_t parent = volume.lookup(parentPath);
    result.name = std::string(parts.back());
    std::optional<ntfs::DirEntry> typedEntry = volume.find(parent, parts.back());
    if (typedEntry && typedEntry->recordNumber == result.record
        && typedEntry->nameSpace != ntfs::FileNameValue::dos) {
        result.name = typedEntry->name;
        return result;
    }
    std::string typed = device::lowercased(parts.back());
    bool haveLink = false;
    for (const ntfs::DirEntry& entry : volume.list(parent, false)) {
        if (entry.recordNumber != result.record)
            continue;
        bool typedLink = device::canonicallyEqual(device::lowercased(entry.name), typed);
        if (!haveLink || typedLink)
            result.name = entry.name;
        haveLink = true;
        if (typedLink)
            break;
    }
    return result;
}

} // namespace brelvaro::ntfscli
