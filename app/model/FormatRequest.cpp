/*
 * Builds the request as a snapshot: ids, size and lock key are copied, so a later refresh of the
 * disk list does not change it.
 */
#include "app/model/FormatRequest.h"

namespace brelvaro::model {

FormatRequest FormatRequest::forDisk(const Disk& disk, const QString& suggestedName)
{
    return FormatRequest{QUuid::createUuid(), disk.id, true, disk.name, disk.size, suggestedName, disk.id, disk.lockKey};
}

FormatRequest FormatRequest::forPartition(const Disk& disk, const Partition& partition)
{
    // Filled by position, in the order of the struct's fields. A nameless partition gets its id as
    // title, but suggestedName stays empty.
    return FormatRequest{QUuid::createUuid(),
                         partition.id,
                         false,
                         partition.name.isEmpty() ? partition.id : partition.name,
                         partition.size,
                         partition.name,
                         disk.id,
                         disk.lockKey};
}

} // namespace brelvaro::model
