#pragma once
// Item attributes in the kernel's terms: struct stat for replies, and the
// set request a FUSE setattr stands for.
#include <ctime>
#include <sys/stat.h>

#include "host/fuse/ItemOwnership.h"
#include "platform/fskit/FSItemAttributes.h"

namespace brelvaro::fusehost {

// ioSize: the preferred transfer size reported as st_blksize; ownership
// gives owner, group and permission bits.
struct stat statOf(const framework::FSItemAttributes& attributes, blksize_t ioSize, const ItemOwnership& ownership);

// toSet: the FUSE_SET_ATTR_* bits; now: the time *_NOW stands for.
framework::FSItemSetAttributesRequest setRequestOf(const struct stat& attributes, int toSet, timespec now);

} // namespace brelvaro::fusehost
