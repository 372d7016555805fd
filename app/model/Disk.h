#pragma once
// One external disk with its partitions as the inventory saw it at one
// refresh. A value; actions work on a copy.
#include <cstdint>

#include <QList>
#include <QString>

#include "app/model/Partition.h"

namespace brelvaro::model {

struct Disk {
    QString id;   // sdb, mmcblk0, loop3
    QString name; // vendor and model, or the media name, or a generic word
    std::int64_t size = 0;
    QString bus; // USB, Secure Digital, Disk Image, …
    bool isImage = false;
    QString scheme; // GUID_partition_scheme, FDisk_partition_scheme, or a whole-disk content
    QList<Partition> partitions;
    QString lockKey; // name|size|guid: follows the device across identifiers

    QString symbolName() const;
    static QString lockKeyOf(const QString& name, std::int64_t size, const QByteArray& guid);

    bool operator==(const Disk&) const = default;
};

} // namespace brelvaro::model
