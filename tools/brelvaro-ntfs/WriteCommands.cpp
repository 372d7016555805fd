// mkdir, touch, rm, mv and ln: one change each on a volume prepared for writing.
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/ParentPath.h"
#include "tools/brelvaro-ntfs/TreeRemoval.h"

namespace brelvaro::ntfscli {

namespace {
ntfs::DirEntry existingEntry(ntfs::NTFSVolume& volume, const ParentPath& path)
{
    std::optional<ntfs::DirEntry> entry = findEntry(volume, path.directory, path.name);
    if (!entry)
        throw device::NTFSError::notFound(path.display);
    return *entry;
}

bool sameNameIgnoringCase(ntfs::NTFSVolume& volume, const std::string& a, const std::string& b)
{
    return ntfs::compareNamesMatching(volume.upcase(), device::utf16FromUTF8(a), device::utf16FromUTF8(b)) == 0;
}
} // namespace

int mkdirCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    ParentPath path = resolveParentPath(volume, arguments.operands[1]);
    if (path.isRoot())
        throw device::NTFSError::exists(path.display);
    volume.create(path.directory, path.name, true);
    return 0;
}

int touchCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    ParentPath path = resolveParentPath(volume, arguments.operands[1]);
    // An existing name is left as it is, directory or file.
    if (path.isRoot() || volume.find(path.directory, path.name))
        return 0;
    volume.create(path.directory, path.name, false);
    return 0;
}

int removeCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    ParentPath path = resolveParentPath(volume, arguments.operands[1]);
    if (path.isRoot())
        throw device::NTFSError::notPermitted();
    ntfs::DirEntry entry = existingEntry(volume, path);
    // Asked before rm -r walks into a system directory such as $Extend.
    volume.requireUnprotected(path.directory, entry.recordNumber);
    if (arguments.recursive && volume.info(entry.recordNumber).isDirectory)
        removeTree(volume, path.directory, entry.name, entry.recordNumber);
    else
        volume.remove(path.directory, entry.name);
    return 0;
}

int moveCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    ParentPath from = resolveParentPath(volume, arguments.operands[1]);
    if (from.isRoot())
        throw device::NTFSError::notPermitted();
    ntfs::DirEntry moving = existingEntry(volume, from);

    // Into an existing directory under the old name, as mv does; else TO's
    // last name is the new one.
    ParentPath to = resolveParentPath(volume, arguments.operands[2]);
    std::uint64_t destination = ntfs::NTFSVolume::rootRecord;
    std::string newName = moving.name;
    std::optional<ntfs::DirEntry> target = to.isRoot() ? std::nullopt : findEntry(volume, to.directory, to.name);
    if (target && target->recordNumber == moving.recordNumber) {
        // The same name in other case is a case-only rename; another hard
        // link of the same file is a name that exists.
        if (to.directory != from.directory || !sameNameIgnoringCase(volume, target->name, moving.name))
            throw device::NTFSError::exists(to.name);
        destination = to.directory;
        newName = to.name;
    } else if (target && volume.info(target->recordNumber).isDirectory) {
        destination = target->recordNumber;
    } else if (!to.isRoot()) {
        destination = to.directory;
        newName = to.name;
    }
    volume.rename(from.directory, moving.name, destination, newName);
    return 0;
}

namespace {
// The place of a new name as ln finds it: in an existing directory NAME
// under the given name, else NAME's last component in its directory.
std::pair<std::uint64_t, std::string> newNamePlace(ntfs::NTFSVolume& volume, const std::string& path,
                                                   const std::string& nameInDirectory)
{
    ParentPath to = resolveParentPath(volume, path);
    std::optional<ntfs::DirEntry> existing = to.isRoot() ? std::nullopt : findEntry(volume, to.directory, to.name);
    if (to.isRoot())
        return {ntfs::NTFSVolume::rootRecord, nameInDirectory};
    if (existing && existing->isDirectory && !ntfs::isLinkEntry(*existing))
        return {existing->recordNumber, nameInDirectory};
    return {to.directory, to.name};
}

std::string lastComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path.substr(path.find_last_of('/') + 1);
}
} // namespace

int linkCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    if (arguments.symbolic) {
        // The target is text, stored as it stands, whether or not it names anything.
        const std::string& target = arguments.operands[1];
        auto [directory, name] = newNamePlace(volume, arguments.operands[2], lastComponent(target));
        volume.symlink(directory, name, target);
        return 0;
    }
    ParentPath from = resolveParentPath(volume, arguments.operands[1]);
    if (from.isRoot())
        throw device::NTFSError::notPermitted("Ordner haben nur einen Namen");
    ntfs::DirEntry target = existingEntry(volume, from);
    auto [directory, name] = newNamePlace(volume, arguments.operands[2], target.name);
    volume.link(target.recordNumber, directory, name);
    return 0;
}

} // namespace brelvaro::ntfscli
