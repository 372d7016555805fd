#pragma once
// Item attributes in the kernel's terms: struct stat for replies, and the
// set request a FUSE setattr stands for.
#include <ctime>
#include <sys/stat.h>

#include "ItemOwnership.h"
#include "platform/fskit/FSItemAttributes.h"

// ioSize: the preferred transfer size reported as st_blksize; ownership
// gives owner, group and permission bits.
struct stat statOf(const FSItemAttributes& attributes, blksize_t ioSize, const ItemOwnership& ownership);

// toSet: the FUSE_SET_ATTR_* bits; now: the time *_NOW stands for.
FSItemSetAttributesRequest setRequestOf(const struct stat& attributes, int toSet, timespec now);
