#pragma once
// One partition (or the whole medium of a disk without a partition table)
// as the inventory saw it at one refresh. A value; actions work on a copy.
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace brelvaro::model {

struct Partition {
    QString id;      // sdb1, or the disk's own identifier
    QString name;    // volume name; may be empty
    QString content; // partition type (Microsoft Basic Data, EFI, Windows_NTFS, …)
    QString fsType;  // ntfs, exfat, vfat, msdos, brelvaro, …; empty when none recognised
    QString fsName;  // fileSystemName(fsType)
    std::int64_t size = 0;
    std::optional<std::int64_t> free;
    std::optional<QString> mountPoint;
    bool writable = false;
    bool mountedByDriver = false;

    bool isNTFS() const;
    QString formatLabel() const;

    static QString fileSystemName(const QString& kind);
    // Contents never chosen by default nor offered as volumes.
    static const QStringList& hiddenContents();

    bool operator==(const Partition&) const = default;
};

} // namespace brelvaro::model
