#include "tools/brelvaro-ntfs/TreeRemoval.h"

#include <set>
#include <vector>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfscli {

namespace {
// A directory on the way down, with the entries still to remove.
struct Level {
    std::uint64_t parent = 0;
    std::string name;
    std::uint64_t record = 0;
    std::vector<ntfs::DirEntry> entries;
};
} // namespace

void removeTree(ntfs::NTFSVolume& volume, std::uint64_t parent, const std::string& name, std::uint64_t record)
{
    // Without DOS names: removing a long name takes its DOS partner along.
    std::set<std::uint64_t> entered{record};
    std::vector<Level> stack;
    stack.push_back({parent, name, record, volume.list(record, false)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.entries.empty()) {
            volume.remove(level.parent, level.name);
            stack.pop_back();
            continue;
        }
        ntfs::DirEntry entry = std::move(level.entries.back());
        level.entries.pop_back();
        if (!entry.isDirectory) {
            volume.remove(level.record, entry.name);
            continue;
        }
        if (!entered.insert(entry.recordNumber).second)
            throw device::NTFSError::corrupt("Ordnerkette mit Schleife");
        std::uint64_t directory = level.record; // level dies with the push
        stack.push_back({directory, entry.name, entry.recordNumber, volume.list(entry.recordNumber, false)});
    }
}

} // namespace brelvaro::ntfscli
