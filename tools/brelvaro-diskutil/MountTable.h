#pragma once
// The kernel's mount table, read once through libmount
// (/proc/self/mountinfo). Sources that name a device node are resolved, so
// /dev/disk/by-label/X and /dev/loop3p1 compare equal.
#include <optional>
#include <string>
#include <vector>

namespace brelvaro::diskutil {

struct MountEntry {
    std::string source; // resolved device path, or the source as written
    std::string target;
    std::string type;   // "vfat", "fuse.brelvaro", "fuseblk", …
    bool readOnly = false;
    unsigned deviceMajor = 0; // of the mounted file system (for FUSE its connection)
    unsigned deviceMinor = 0;
};

class MountTable {
public:
    // Reads the current table; empty when it cannot be read.
    static MountTable read();
    explicit MountTable(std::vector<MountEntry> entries) : m_entries(std::move(entries)) {}

    const std::vector<MountEntry>& entries() const { return m_entries; }
    // Every mount of the device node, first mounted first.
    std::vector<MountEntry> mountsOf(const std::string& devicePath) const;
    // The last mount at exactly this path (the one that is visible there).
    std::optional<MountEntry> mountAt(const std::string& target) const;

private:
    std::vector<MountEntry> m_entries;
};

} // namespace brelvaro::diskutil
