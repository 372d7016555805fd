#pragma once
// The times a change of a record's contents moves: its modification and
// record-changed times, in $STANDARD_INFORMATION and in every resident
// $FILE_NAME, which its directory entries repeat.
#include <cstdint>

#include "extension/device/Bytes.h"
#include "extension/ntfs/MFTRecord.h"

namespace brelvaro::ntfs {

// listed: the record's raw attributes, as rawAttributes() found them.
void setChangeTimes(device::Bytes& record, const RawAttributes& listed, std::uint64_t time);
void setChangeTimes(device::Bytes& record, std::uint64_t time);
// The record-changed time of $STANDARD_INFORMATION alone: a name added or
// taken away changes the file's status, not its data.
void setStatusChangeTime(device::Bytes& record, std::uint64_t time);

} // namespace brelvaro::ntfs
