/*
 * Translates between the framework's item attributes and those of FUSE, one function for each
 * direction. statOf() builds a whole stat for a reply, with ownership and permissions coming from
 * ItemOwnership rather than from the item. setRequestOf() carries over just the fields that the
 * kernel marked. Neither keeps state between calls.
 */
#include "host/fuse/ItemStat.h"

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include "host/fuse/NodeTable.h"

namespace brelvaro::fusehost {

struct stat statOf(const framework::FSItemAttributes& attributes, blksize_t ioSize, const ItemOwnership& ownership)
{
    // Zeroed, so that fields not set below do not carry stack contents to the kernel.
    struct stat result {};
    result.st_ino = NodeTable::nodeForFileID(attributes.fileID);
    mode_t type = attributes.type == framework::FSItemType::directory ? S_IFDIR
        : attributes.type == framework::FSItemType::symlink          ? S_IFLNK
                                                          : S_IFREG;
    // Must come before apply(), which reads the type to choose between the link, directory and
    // file bits.
    result.st_mode = type;
    ownership.apply(result);
    result.st_nlink = attributes.linkCount;
    result.st_size = off_t(attributes.size);
    // st_blocks counts units of 512 bytes, whatever st_blksize says. Rounding up turns an
    // allocSize of 4096 into 8, 1 into 1 and 0 into 0.
    result.st_blocks = blkcnt_t((attributes.allocSize + 511) / 512);
    result.st_blksize = ioSize;
    result.st_atim = attributes.accessTime;
    result.st_mtim = attributes.modifyTime;
    result.st_ctim = attributes.changeTime;
    return result;
}

framework::FSItemSetAttributesRequest setRequestOf(const struct stat& attributes, int toSet, timespec now)
{
    framework::FSItemSetAttributesRequest request;
    // A field counts only together with its bit in validMask; without the kernel's flag, both stay
    // as the request was constructed.
    if (toSet & FUSE_SET_ATTR_MODE) {
        request.validMask |= framework::FSItemAttribute::mode;
        // Drops the file type but keeps the set-id and sticky bits, which 0777 would lose.
        request.mode = attributes.st_mode & 07777;
    }
    if (toSet & FUSE_SET_ATTR_UID) {
        request.validMask |= framework::FSItemAttribute::uid;
        request.uid = attributes.st_uid;
    }
    if (toSet & FUSE_SET_ATTR_GID) {
        request.validMask |= framework::FSItemAttribute::gid;
        request.gid = attributes.st_gid;
    }
    if (toSet & FUSE_SET_ATTR_SIZE) {
        request.validMask |= framework::FSItemAttribute::size;
        request.size = std::uint64_t(attributes.st_size);
    }
    // Either flag marks the time as set; if both are present, now wins over the time in the stat.
    if (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_ATIME_NOW)) {
        request.validMask |= framework::FSItemAttribute::accessTime;
        request.accessTime = (toSet & FUSE_SET_ATTR_ATIME_NOW) ? now : attributes.st_atim;
    }
    if (toSet & (FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_MTIME_NOW)) {
        request.validMask |= framework::FSItemAttribute::modifyTime;
        request.modifyTime = (toSet & FUSE_SET_ATTR_MTIME_NOW) ? now : attributes.st_mtim;
    }
    if (toSet & FUSE_SET_ATTR_CTIME) {
        request.validMask |= framework::FSItemAttribute::changeTime;
        request.changeTime = attributes.st_ctim;
    }
    return request;
}

} // namespace brelvaro::fusehost
