// Which records belong to the volume itself. Windows needs its system files
// where they are and as they are: $MFT, $Bitmap, $Boot and the others below
// record 24, and $Extend with what lies below it ($Quota, $ObjId, $Reparse,
// $RmMetadata and its directories), whose record numbers are those of
// ordinary files. The root directory is the user's folder.
#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfs {

bool NTFSVolume::isProtected(std::uint64_t directory, std::uint64_t record)
{
    for (std::uint64_t number : {directory, record}) {
        if (number == rootRecord)
            continue;
        if (number < SystemRecord::firstUserRecord || extendTree().count(number))
            return true;
    }
    return false;
}

void NTFSVolume::requireUnprotected(std::uint64_t directory, std::uint64_t record)
{
    if (isProtected(directory, record))
        throw device::NTFSError::notPermitted();
}

const std::set<std::uint64_t>& NTFSVolume::extendTree()
{
    if (m_extendTree)
        return *m_extendTree;
    std::set<std::uint64_t> tree{SystemRecord::extend};
    std::vector<std::uint64_t> pending;
    if (readRecord(SystemRecord::extend).isDirectory())
        pending.push_back(SystemRecord::extend);
    while (!pending.empty()) {
        const std::uint64_t directory = pending.back();
        pending.pop_back();
        for (const DirEntry& entry : list(directory, true)) {
            // An entry leading back to the root would make the whole volume the volume's own.
            if (entry.recordNumber == rootRecord || !tree.insert(entry.recordNumber).second)
                continue;
            if (entry.isDirectory)
                pending.push_back(entry.recordNumber);
        }
    }
    return *(m_extendTree = std::move(tree));
}

} // namespace brelvaro::ntfs
