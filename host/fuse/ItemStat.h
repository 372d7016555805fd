#pragma once
// Item attributes in the kernel's terms: struct stat for replies, and the
// set request a FUSE setattr stands for.
#include <ctime>
#include <sys/stat.h>

#include "platform/fskit/FSItemAttributes.h"

// ioSize: the preferred transfer size reported as st_blksize.
struct stat statOf(const FSItemAttributes& attributes, blksize_t ioSize);

// toSet: the FUSE_SET_ATTR_* bits; now: the time *_NOW stands for.
FSItemSetAttributesRequest setRequestOf(const struct stat& attributes, int toSet, timespec now);
