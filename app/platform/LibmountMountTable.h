#pragma once
// The mount table as libmount parses /proc/self/mountinfo. Our driver mounts
// through FUSE, so the kernel shows its volumes as fuse.brelvaro (or
// fuseblk.brelvaro); they are reported with the type "brelvaro", the name
// the rest of the app knows the driver by.
#include <QString>

#include "app/platform/MountTable.h"

namespace brelvaro::platform {

class LibmountMountTable final : public MountTable {
public:
    LibmountMountTable();                          // this process's table
    explicit LibmountMountTable(QString mountInfo); // a file in mountinfo format
    QList<MountEntry> read() const override;

    static QString typeShown(const QString& kernelType);

private:
    QString m_mountInfo;
};

} // namespace brelvaro::platform
