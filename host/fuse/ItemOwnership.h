#pragma once
// Who owns the volume's items and what their mode bits allow. NTFS stores
// neither, so one owner, one group and two modes (files, directories) stand
// for the whole volume: by default the user the volume reports, files 0644
// and directories 0755; mount.brelvaro's uid=, gid=, umask=, fmask= and
// dmask= change them. The host reports them in every stat and, when the
// kernel leaves the checks to it, decides with them who may do what.
#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

namespace brelvaro::fusehost {

class ItemOwnership {
public:
    ItemOwnership(uid_t owner, gid_t group, mode_t fileMode, mode_t directoryMode);

    uid_t owner() const { return m_owner; }
    gid_t group() const { return m_group; }
    mode_t modeOf(bool directory) const { return directory ? m_directoryMode : m_fileMode; }
    // Puts owner, group and permission bits into a stat of an item.
    void apply(struct stat& attributes) const;

    // The permission bits (R_OK, W_OK, X_OK) an item grants a caller; groups:
    // the caller's supplementary groups. Root may read and write anything and
    // search any directory, and run a file that grants anyone execution.
    int granted(uid_t caller, gid_t callerGroup, const std::vector<gid_t>& groups, bool directory) const;
    // Whether the answer for a caller who is neither root nor the owner
    // depends on the groups the caller belongs to.
    bool groupMatters(int mask, bool directory) const;

private:
    uid_t m_owner;
    gid_t m_group;
    mode_t m_fileMode;
    mode_t m_directoryMode;
};

} // namespace brelvaro::fusehost
