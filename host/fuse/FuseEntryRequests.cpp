// The requests on names and attributes: lookup, attributes, create and
// remove, rename, hard links and symbolic links.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "host/fuse/AwaitReply.h"
#include "host/fuse/FuseVolumeHost.h"
#include "host/fuse/ItemStat.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fusehost {

namespace {
constexpr std::uint64_t allAttributes = 0xFFFF;

void replyError(fuse_req_t req, const std::exception_ptr& error) { fuse_reply_err(req, framework::posixCodeOf(error)); }
} // namespace

void FuseVolumeHost::lookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    framework::FSItemRef directory = itemOr(req, parent);
    if (!directory || !mayAccess(req, directory, X_OK, true))
        return;
    Entry entry;
    bool exactName = true;
    {
        std::lock_guard<std::mutex> handingOut(m_handOut);
        if (std::exception_ptr error = lookupEntry(directory, name, entry, exactName)) {
            replyError(req, error);
            return;
        }
        rememberLookup(entry, name, exactName);
    }
    if (fuse_reply_entry(req, &entry.parameters) != 0)
        forget(entry.parameters.ino, 1);
}

void FuseVolumeHost::getattr(fuse_req_t req, fuse_ino_t node)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    ReplyAttributes answer = awaitReply<ReplyAttributes>(
        [&](auto reply) { m_volume.operations().getAttributes(allAttributes, item, reply); });
    if (answer.error) {
        replyError(req, answer.error);
        return;
    }
    struct stat attributes = statOf(answer.attributes, m_ioSize, m_ownership);
    fuse_reply_attr(req, &attributes, attributeTimeout(node));
}

void FuseVolumeHost::setattr(fuse_req_t req, fuse_ino_t node, const struct stat& attributes, int toSet)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    // As the kernel answers: changing mode, owner or explicit times is the
    // owner's (EPERM), truncating or touching needs write access (EACCES),
    // and only root gives a file away.
    bool explicitTimes = ((toSet & FUSE_SET_ATTR_ATIME) && !(toSet & FUSE_SET_ATTR_ATIME_NOW))
        || ((toSet & FUSE_SET_ATTR_MTIME) && !(toSet & FUSE_SET_ATTR_MTIME_NOW));
    bool ownersOnly = explicitTimes || (toSet & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID));
    bool touchOnly = !ownersOnly && !(toSet & FUSE_SET_ATTR_SIZE);
    if (ownersOnly && !isOwnerOrRoot(req))
        return;
    // Setting the times to now is the owner's, or anyone's who may write.
    if (!ownersOnly && !(touchOnly && fuse_req_ctx(req)->uid == m_ownership.owner()) && !mayAccess(req, item, W_OK))
        return;
    if (!m_settings.kernelChecksPermissions && (toSet & FUSE_SET_ATTR_UID) && attributes.st_uid != m_ownership.owner()
        && fuse_req_ctx(req)->uid != 0) {
        fuse_reply_err(req, EPERM);
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    framework::FSItemSetAttributesRequest request = setRequestOf(attributes, toSet, now);
    ReplyAttributes answer = awaitReply<ReplyAttributes>(
        [&](auto reply) { m_volume.operations().setAttributes(request, item, reply); });
    if (answer.error) {
        replyError(req, answer.error);
        return;
    }
    // What the volume did not take it cannot store; saying so beats a silent success.
    if ((request.validMask & ~request.consumedAttributes) != 0) {
        fuse_reply_err(req, ENOTSUP);
        return;
    }
    changedThrough(node);
    struct stat result = statOf(answer.attributes, m_ioSize, m_ownership);
    fuse_reply_attr(req, &result, attributeTimeout(node));
}

void FuseVolumeHost::readlink(fuse_req_t req, fuse_ino_t node)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    ReplyName answer = awaitReply<ReplyName>(
        [&](auto reply) { m_volume.operations().readSymbolicLink(item, reply); });
    if (answer.error)
        replyError(req, answer.error);
    else
        fuse_reply_readlink(req, answer.name.data().c_str());
}

void FuseVolumeHost::mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode)
{
    // Devices, fifos and sockets have no place on the volume.
    if (!S_ISREG(mode)) {
        fuse_reply_err(req, ENOTSUP);
        return;
    }
    createItem(req, parent, name, framework::FSItemType::file, nullptr);
}

void FuseVolumeHost::mkdir(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    createItem(req, parent, name, framework::FSItemType::directory, nullptr);
}

void FuseVolumeHost::create(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_file_info* file)
{
    createItem(req, parent, name, framework::FSItemType::file, file);
}

void FuseVolumeHost::createItem(fuse_req_t req, fuse_ino_t parent, const char* name, framework::FSItemType type,
                                fuse_file_info* file)
{
    framework::FSItemRef directory = itemOr(req, parent);
    if (!directory || !mayAccess(req, directory, W_OK | X_OK, true))
        return;
    framework::FSItemSetAttributesRequest noAttributes;
    ReplyItem created = awaitReply<ReplyItem>([&](auto reply) {
        m_volume.operations().createItem(framework::FSFileName(name), type, directory, noAttributes, reply);
    });
    Entry entry;
    std::exception_ptr error = created.error ? created.error : entryFor(created.item, entry);
    int modes = file ? modesOf(file->flags) : 0;
    if (!error && file && m_volume.openClose())
        error = awaitReply<ReplyError>(
            [&](auto reply) { m_volume.openClose()->openItem(created.item, modes, reply); }).error;
    if (error) {
        replyError(req, error);
        return;
    }
    remember(entry);
    if (!file) {
        if (fuse_reply_entry(req, &entry.parameters) != 0)
            forget(entry.parameters.ino, 1);
        return;
    }
    noteOpened(entry.parameters.ino, modes);
    file->fh = std::uint64_t(modes);
    file->keep_cache = 1;
    if (fuse_reply_create(req, &entry.parameters, file) != 0) {
        // Interrupted: the kernel will neither release nor forget this open.
        closeHandle(entry.parameters.ino, modes);
        forget(entry.parameters.ino, 1);
    }
}

void FuseVolumeHost::unlink(fuse_req_t req, fuse_ino_t parent, const char* name) { remove(req, parent, name, false); }

void FuseVolumeHost::rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { remove(req, parent, name, true); }

void FuseVolumeHost::remove(fuse_req_t req, fuse_ino_t parent, const char* name, bool directory)
{
    framework::FSItemRef parentItem = itemOr(req, parent);
    if (!parentItem || !mayAccess(req, parentItem, W_OK | X_OK, true))
        return;
    Entry entry;
    bool exactName = true;
    if (std::exception_ptr error = lookupEntry(parentItem, name, entry, exactName)) {
        replyError(req, error);
        return;
    }
    bool isDirectory = S_ISDIR(entry.parameters.attr.st_mode);
    if (isDirectory != directory) {
        fuse_reply_err(req, directory ? ENOTDIR : EISDIR);
        return;
    }
    ReplyError removed = awaitReply<ReplyError>(
        [&](auto reply) { m_volume.operations().removeItem(entry.item, framework::FSFileName(name), parentItem, reply); });
    // The kernel let go of the node it had for this spelling, not of the item's own.
    if (!removed.error && !exactName) {
        changedUnderOtherSpelling(entry.parameters.ino);
        m_notifier.forgetName(parent, entry.storedName);
    }
    fuse_reply_err(req, framework::posixCodeOf(removed.error));
}

void FuseVolumeHost::rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
                            const char* newName, unsigned flags)
{
    // Exchanging two names would need one step of the volume for both; it has none.
    if (flags & ~unsigned(RENAME_NOREPLACE)) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    framework::FSItemRef sourceDirectory = itemOr(req, parent);
    if (!sourceDirectory || !mayAccess(req, sourceDirectory, W_OK | X_OK, true))
        return;
    framework::FSItemRef destinationDirectory = itemOr(req, newParent);
    if (!destinationDirectory || !mayAccess(req, destinationDirectory, W_OK | X_OK, true))
        return;
    Entry source;
    bool exactSource = true;
    if (std::exception_ptr error = lookupEntry(sourceDirectory, name, source, exactSource)) {
        replyError(req, error);
        return;
    }
    Entry target;
    bool exactTarget = true;
    std::exception_ptr targetError = lookupEntry(destinationDirectory, newName, target, exactTarget);
    if (targetError && framework::posixCodeOf(targetError) != ENOENT) {
        replyError(req, targetError);
        return;
    }
    bool targetIsOther = !targetError && target.parameters.ino != source.parameters.ino;
    if ((flags & RENAME_NOREPLACE) && targetIsOther) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    // From another spelling onto the stored name itself: nothing changes on
    // the volume, but the kernel takes the item's own inode for the replaced
    // target. A file it only counts one link less until its attributes are
    // fetched again; a directory it marks removed for good, which would
    // break it for everyone who holds it (a working directory, a watch), so
    // that rename is refused.
    if (!targetError && !targetIsOther && exactTarget) {
        fuse_reply_err(req, S_ISDIR(target.parameters.attr.st_mode) ? EEXIST : 0);
        return;
    }
    ReplyName renamed = awaitReply<ReplyName>([&](auto reply) {
        m_volume.operations().renameItem(source.item, sourceDirectory, framework::FSFileName(name), framework::FSFileName(newName),
                                         destinationDirectory, targetError ? nullptr : target.item, reply);
    });
    // The kernel moved and dropped the entries of the spellings it was
    // given; entries of the stored names, when those differ, are dropped here.
    if (!renamed.error && !exactSource) {
        changedUnderOtherSpelling(source.parameters.ino);
        m_notifier.forgetName(parent, source.storedName);
    }
    if (!renamed.error && !targetError && !targetIsOther)
        m_nodes.retireAlias(target.parameters.ino, newName);
    if (!renamed.error && targetIsOther && !exactTarget) {
        changedUnderOtherSpelling(target.parameters.ino);
        m_notifier.forgetName(newParent, target.storedName);
    }
    fuse_reply_err(req, framework::posixCodeOf(renamed.error));
}

void FuseVolumeHost::symlink(fuse_req_t req, const char* contents, fuse_ino_t parent, const char* name)
{
    framework::FSItemRef directory = itemOr(req, parent);
    if (!directory || !mayAccess(req, directory, W_OK | X_OK, true))
        return;
    framework::FSItemSetAttributesRequest noAttributes;
    ReplyItem created = awaitReply<ReplyItem>([&](auto reply) {
        m_volume.operations().createSymbolicLink(framework::FSFileName(name), directory, noAttributes, framework::FSFileName(contents),
                                                 reply);
    });
    replyEntry(req, created.item, created.error);
}

void FuseVolumeHost::link(fuse_req_t req, fuse_ino_t node, fuse_ino_t newParent, const char* newName)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    framework::FSItemRef directory = itemOr(req, newParent);
    if (!directory || !mayAccess(req, directory, W_OK | X_OK, true))
        return;
    ReplyName linked = awaitReply<ReplyName>(
        [&](auto reply) { m_volume.operations().createLink(item, framework::FSFileName(newName), directory, reply); });
    replyEntry(req, item, linked.error);
}

} // namespace brelvaro::fusehost
