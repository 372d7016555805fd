/*
 * Parses a mountinfo file into a list of mount entries. Each read() builds a new table and frees
 * it on return, copying the strings out first. A file that cannot be parsed gives an empty list,
 * just like one without mounts.
 */
#include "app/platform/LibmountMountTable.h"

#include <libmount.h>
#include <memory>

namespace brelvaro::platform {

namespace {

// libmount counts references to tables, so the deleter drops ours instead of freeing the table
// outright.
struct TableFree {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IteratorFree {
    void operator()(libmnt_iter* iterator) const { mnt_free_iter(iterator); }
};

QString text(const char* value)
{
    return value ? QString::fromLocal8Bit(value) : QString();
}

bool mountedReadOnly(libmnt_fs* fs)
{
    // "ro" for the mount itself (the VFS options) or for the whole superblock.
    for (const char* options : {mnt_fs_get_vfs_options(fs), mnt_fs_get_fs_options(fs)}) {
        // Compares whole option names, so "errors=remount-ro" does not count as "ro"; 0 means
        // found.
        if (options && mnt_optstr_get_option(options, "ro", nullptr, nullptr) == 0)
            return true;
    }
    return false;
}

} // namespace

LibmountMountTable::LibmountMountTable()
    : LibmountMountTable(QStringLiteral("/proc/self/mountinfo"))
{
}

LibmountMountTable::LibmountMountTable(QString mountInfo)
    : m_mountInfo(std::move(mountInfo))
{
}

// Only the two exact names are replaced; fuse.sshfs, for example, passes unchanged.
QString LibmountMountTable::typeShown(const QString& kernelType)
{
    if (kernelType == u"fuse.brelvaro" || kernelType == u"fuseblk.brelvaro")
        return QStringLiteral("brelvaro");
    return kernelType;
}

QList<MountEntry> LibmountMountTable::read() const
{
    QList<MountEntry> entries;
    std::unique_ptr<libmnt_table, TableFree> table(mnt_new_table());
    std::unique_ptr<libmnt_iter, IteratorFree> iterator(mnt_new_iter(MNT_ITER_FORWARD));
    if (!table || !iterator || mnt_table_parse_file(table.get(), m_mountInfo.toLocal8Bit().constData()) != 0)
        return entries;
    // Borrowed from the table on each step, so it must not be used once the table is gone.
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iterator.get(), &fs) == 0) {
        entries.append(MountEntry{text(mnt_fs_get_source(fs)), text(mnt_fs_get_target(fs)),
                                  typeShown(text(mnt_fs_get_fstype(fs))), mountedReadOnly(fs)});
    }
    return entries;
}

} // namespace brelvaro::platform
