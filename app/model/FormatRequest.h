#pragma once
// What the format sheet was opened for: a whole disk or one partition, with
// the identity of the disk at that moment, so that the erase can refuse a
// disk that is no longer the one the user saw. A value.
#include <cstdint>

#include <QString>
#include <QUuid>

#include "app/model/Disk.h"

namespace brelvaro::model {

struct FormatRequest {
    QUuid id;
    QString targetID;
    bool wholeDisk = false;
    QString title;
    std::int64_t size = 0; // of the target
    QString suggestedName;
    QString diskID;
    QString lockKey; // of the disk, when the sheet opened

    static FormatRequest forDisk(const Disk& disk, const QString& suggestedName);
    static FormatRequest forPartition(const Disk& disk, const Partition& partition);

    bool operator==(const FormatRequest&) const = default;
};

} // namespace brelvaro::model
