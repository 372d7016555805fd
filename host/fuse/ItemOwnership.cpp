/*
 * Answers stat and permission questions for a volume with one owner, one group and two modes. The
 * constructor cuts both modes down to their nine permission bits. apply() stamps them into a stat,
 * while granted() and groupMatters() pick three of them with classBits(), so reported and enforced
 * rights come from the same fields.
 */
#include "host/fuse/ItemOwnership.h"

#include <algorithm>
#include <unistd.h>

namespace brelvaro::fusehost {

namespace {
// The R_OK/W_OK/X_OK bits of the owner's, group's or others' part of a mode.
int classBits(mode_t mode, int shift) { return int((mode >> shift) & 07); }
constexpr int ownerShift = 6;
constexpr int groupShift = 3;
constexpr int otherShift = 0;
} // namespace

ItemOwnership::ItemOwnership(uid_t owner, gid_t group, mode_t fileMode, mode_t directoryMode)
    : m_owner(owner), m_group(group), m_fileMode(fileMode & 0777), m_directoryMode(directoryMode & 0777)
{
}

void ItemOwnership::apply(struct stat& attributes) const
{
    // st_mode must already hold the file type: it is kept, and it selects the mode.
    attributes.st_uid = m_owner;
    attributes.st_gid = m_group;
    // A link's own bits mean nothing: the kernel checks its target.
    attributes.st_mode = (attributes.st_mode & S_IFMT)
        | (S_ISLNK(attributes.st_mode) ? mode_t(0777) : modeOf(S_ISDIR(attributes.st_mode)));
}

int ItemOwnership::granted(uid_t caller, gid_t callerGroup, const std::vector<gid_t>& groups, bool directory) const
{
    mode_t mode = modeOf(directory);
    // A file of mode 0644 gives root no X_OK, as 0644 & 0111 is 0.
    if (caller == 0)
        return R_OK | W_OK | ((directory || (mode & 0111)) ? X_OK : 0);
    // The first class that fits decides, even if a later one grants more: 0477 leaves the owner
    // R_OK alone.
    if (caller == m_owner)
        return classBits(mode, ownerShift);
    if (callerGroup == m_group || std::find(groups.begin(), groups.end(), m_group) != groups.end())
        return classBits(mode, groupShift);
    return classBits(mode, otherShift);
}

bool ItemOwnership::groupMatters(int mask, bool directory) const
{
    mode_t mode = modeOf(directory);
    // Mode 0750 with R_OK compares 4 with 0: true. Mode 0755 compares 4 with 4: false.
    return (classBits(mode, groupShift) & mask) != (classBits(mode, otherShift) & mask);
}

} // namespace brelvaro::fusehost
