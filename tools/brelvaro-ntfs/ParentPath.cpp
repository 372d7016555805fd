#include "tools/brelvaro-ntfs/ParentPath.h"

#include <vector>

#include "extension/device/NTFSError.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/VolumePath.h"

namespace brelvaro::ntfscli {

ParentPath resolveParentPath(ntfs::NTFSVolume& volume, std::string_view path)
{
    std::vector<std::string_view> parts = ntfs::pathComponents(path);
    ParentPath result;
    if (parts.empty()) {
        result.display.assign(1, '/');
        return result;
    }
    std::string walked;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        walked.append(1, '/').append(parts[i]);
        if (std::optional<ntfs::DirEntry> entry = findEntry(volume, result.directory, parts[i])) {
            if (!entry->isDirectory)
                throw device::NTFSError::notFound("Ordner " + walked);
            result.directory = entry->recordNumber;
        } else {
            // A name the index does not know in this form, such as another
            // Unicode normalisation: the listing's comparison decides.
            result.directory = volume.lookup(walked);
            if (!volume.info(result.directory).isDirectory)
                throw device::NTFSError::notFound("Ordner " + walked);
        }
    }
    result.name = std::string(parts.back());
    result.display = walked + "/" + result.name;
    return result;
}

std::optional<ntfs::DirEntry> findEntry(ntfs::NTFSVolume& volume, std::uint64_t directory, std::string_view name)
{
    // Remove and rename want exactly the name given, when there is one.
    if (std::optional<ntfs::DirEntry> exact = volume.find(directory, name, ntfs::NTFSVolume::Match::exact))
        return exact;
    return volume.find(directory, name);
}

} // namespace brelvaro::ntfscli
