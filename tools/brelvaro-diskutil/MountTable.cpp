/*
 * Copies the kernel's mount table through libmount and answers lookups from that copy. read()
 * resolves each source that is a path; mountsOf() and mountAt() then compare plain strings, so
 * callers must pass resolved paths. Mounts made after read() do not show up until it is called
 * again.
 */
#include "tools/brelvaro-diskutil/MountTable.h"

#include <climits>
#include <cstdlib>
#include <libmount/libmount.h>
#include <sys/sysmacros.h>

namespace brelvaro::diskutil {
namespace {
// Sources such as "tmpfs" are not paths and stay as they are. A path that realpath() cannot
// resolve keeps its text, so the entry is not lost.
std::string resolvedSource(const char* source)
{
    if (!source)
        return {};
    if (source[0] != '/')
        return source;
    char resolved[PATH_MAX];
    return ::realpath(source, resolved) ? std::string(resolved) : std::string(source);
}
} // namespace

MountTable MountTable::read()
{
    std::vector<MountEntry> entries;
    libmnt_table* table = mnt_new_table();
    if (!table)
        return MountTable(std::move(entries));
    if (mnt_table_parse_file(table, "/proc/self/mountinfo") == 0) {
        libmnt_iter* iterator = mnt_new_iter(MNT_ITER_FORWARD);
        libmnt_fs* entry = nullptr;
        // If no iterator could be allocated the loop is skipped and the result is empty.
        while (iterator && mnt_table_next_fs(table, iterator, &entry) == 0) {
            MountEntry mount;
            mount.source = resolvedSource(mnt_fs_get_source(entry));
            const char* target = mnt_fs_get_target(entry);
            const char* type = mnt_fs_get_fstype(entry);
            // A std::string must not be built from a null pointer, so absent fields become empty.
            mount.target = target ? target : "";
            mount.type = type ? type : "";
            const char* options = mnt_fs_get_vfs_options(entry);
            // Only the options of the mount itself are examined; mnt_optstr_get_option() returns 0
            // when the option is present.
            mount.readOnly = options && mnt_optstr_get_option(options, "ro", nullptr, nullptr) == 0;
            const dev_t device = mnt_fs_get_devno(entry);
            mount.deviceMajor = major(device);
            mount.deviceMinor = minor(device);
            entries.push_back(std::move(mount));
        }
        mnt_free_iter(iterator);
    }
    mnt_unref_table(table);
    return MountTable(std::move(entries));
}

std::vector<MountEntry> MountTable::mountsOf(const std::string& devicePath) const
{
    std::vector<MountEntry> found;
    for (const MountEntry& entry : m_entries) {
        if (entry.source == devicePath)
            found.push_back(entry);
    }
    return found;
}

std::optional<MountEntry> MountTable::mountAt(const std::string& target) const
{
    std::optional<MountEntry> found;
    for (const MountEntry& entry : m_entries) {
        // Later matches overwrite earlier ones: of two mounts at the same path, the second lies on
        // top and is returned.
        if (entry.target == target)
            found = entry;
    }
    return found;
}

} // namespace brelvaro::diskutil
