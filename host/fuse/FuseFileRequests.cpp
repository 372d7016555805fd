// The requests on open files and on the volume as a whole: open and
// release with their counts, read, write, fsync and statfs.
#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "host/fuse/AwaitReply.h"
#include "host/fuse/FuseVolumeHost.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fusehost {

namespace {
// The kernel's mark on the open of a program it is about to run (__FMODE_EXEC).
constexpr int openForExecution = 040;
} // namespace

int FuseVolumeHost::modesOf(int flags)
{
    switch (flags & O_ACCMODE) {
    case O_WRONLY: return framework::FSOpenMode::write;
    case O_RDWR: return framework::FSOpenMode::read | framework::FSOpenMode::write;
    default: return framework::FSOpenMode::read;
    }
}

bool FuseVolumeHost::noteOpened(fuse_ino_t node, int modes)
{
    // Counted per item: its aliases are the same file. The kernel keeps
    // pages per node, so a refused write counts for the node it came through.
    fuse_ino_t own = m_nodes.ownNode(node);
    std::lock_guard<std::mutex> guard(m_openMutex);
    bool refusedWrite = m_refusedWrites.erase(node) != 0;
    OpenCount& count = m_open[own];
    count.readers += (modes & framework::FSOpenMode::read) ? 1 : 0;
    count.writers += (modes & framework::FSOpenMode::write) ? 1 : 0;
    return refusedWrite;
}

void FuseVolumeHost::noteRefusedWrite(fuse_ino_t node)
{
    std::lock_guard<std::mutex> guard(m_openMutex);
    m_refusedWrites.insert(node);
}

int FuseVolumeHost::noteClosed(fuse_ino_t node, int modes)
{
    node = m_nodes.ownNode(node);
    std::lock_guard<std::mutex> guard(m_openMutex);
    auto found = m_open.find(node);
    if (found == m_open.end())
        return 0;
    OpenCount& count = found->second;
    if ((modes & framework::FSOpenMode::read) && count.readers > 0)
        --count.readers;
    if ((modes & framework::FSOpenMode::write) && count.writers > 0)
        --count.writers;
    int remaining = (count.readers ? framework::FSOpenMode::read : 0) | (count.writers ? framework::FSOpenMode::write : 0);
    if (remaining == 0)
        m_open.erase(found);
    return remaining;
}

void FuseVolumeHost::closeHandle(fuse_ino_t node, int modes)
{
    int remaining = noteClosed(node, modes);
    framework::FSItemRef item = m_nodes.find(node);
    if (item && m_volume.openClose())
        awaitReply<ReplyError>([&](auto reply) { m_volume.openClose()->closeItem(item, remaining, reply); });
}

void FuseVolumeHost::open(fuse_req_t req, fuse_ino_t node, fuse_file_info* file)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    bool writing = (file->flags & O_ACCMODE) != O_RDONLY || (file->flags & O_TRUNC);
    bool reading = (file->flags & O_ACCMODE) != O_WRONLY;
    int wanted = (writing ? W_OK : 0) | (reading ? R_OK : 0) | ((file->flags & openForExecution) ? X_OK : 0);
    if (!mayAccess(req, item, wanted, false))
        return;
    int modes = modesOf(file->flags);
    if (m_volume.openClose()) {
        ReplyError opened
            = awaitReply<ReplyError>([&](auto reply) { m_volume.openClose()->openItem(item, modes, reply); });
        if (opened.error) {
            fuse_reply_err(req, framework::posixCodeOf(opened.error));
            return;
        }
    }
    // Every change reaches the volume through this kernel, so cached pages
    // stay true; except that a write the volume refused may have left its
    // bytes in the kernel's pages of the file.
    file->keep_cache = noteOpened(node, modes) ? 0 : 1;
    file->fh = std::uint64_t(modes);
    if (fuse_reply_open(req, file) != 0)
        closeHandle(node, modes);
}

void FuseVolumeHost::release(fuse_req_t req, fuse_ino_t node, fuse_file_info* file)
{
    // The modes come from fh and not from the open flags, because open may have added read to a
    // write-only file. Working them out again from the flags would leave a reader counted for
    // good.
    closeHandle(node, int(file->fh));
    fuse_reply_err(req, 0);
}

void FuseVolumeHost::read(fuse_req_t req, fuse_ino_t node, std::size_t size, off_t offset)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    if (!m_volume.readWrite()) {
        fuse_reply_err(req, ENOTSUP);
        return;
    }
    // Each serving thread's own buffer, grown to the largest read it served.
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    ReplyCount answer = awaitReply<ReplyCount>([&](auto reply) {
        m_volume.readWrite()->read(item, offset, size, std::span(buffer.data(), size), reply);
    });
    if (answer.error)
        fuse_reply_err(req, framework::posixCodeOf(answer.error));
    else
        fuse_reply_buf(req, reinterpret_cast<const char*>(buffer.data()), std::min(answer.count, size));
}

void FuseVolumeHost::write(fuse_req_t req, fuse_ino_t node, const char* data, std::size_t size, off_t offset)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    if (!m_volume.readWrite()) {
        fuse_reply_err(req, ENOTSUP);
        return;
    }
    std::span<const std::uint8_t> contents(reinterpret_cast<const std::uint8_t*>(data), size);
    ReplyCount answer = awaitReply<ReplyCount>(
        [&](auto reply) { m_volume.readWrite()->write(contents, item, offset, reply); });
    if (answer.error) {
        noteRefusedWrite(node);
        fuse_reply_err(req, framework::posixCodeOf(answer.error));
    } else {
        changedThrough(node);
        fuse_reply_write(req, answer.count);
    }
}

void FuseVolumeHost::fallocate(fuse_req_t req, fuse_ino_t node, int mode, off_t offset, off_t length)
{
    // Only punching holes: an allocation ahead of the data, refused, makes
    // the C library write the range itself.
    if (mode != (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE)) {
        fuse_reply_err(req, EOPNOTSUPP);
        return;
    }
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    if (!m_volume.readWrite()) {
        fuse_reply_err(req, EROFS);
        return;
    }
    ReplyError answer = awaitReply<ReplyError>(
        [&](auto reply) { m_volume.readWrite()->deallocate(item, offset, length, reply); });
    if (!answer.error)
        changedThrough(node);
    fuse_reply_err(req, framework::posixCodeOf(answer.error));
}

void FuseVolumeHost::lseek(fuse_req_t req, fuse_ino_t node, off_t offset, int whence)
{
    if (whence != SEEK_DATA && whence != SEEK_HOLE) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    // Without the volume's answer the kernel takes every byte for data.
    if (!m_volume.readWrite()) {
        fuse_reply_err(req, ENOSYS);
        return;
    }
    ReplyCount answer = awaitReply<ReplyCount>(
        [&](auto reply) { m_volume.readWrite()->seekData(item, offset, whence == SEEK_HOLE, reply); });
    if (answer.error)
        fuse_reply_err(req, framework::posixCodeOf(answer.error));
    else
        fuse_reply_lseek(req, off_t(answer.count));
}

int FuseVolumeHost::synchronize()
{
    ReplyError answer = awaitReply<ReplyError>([&](auto reply) { m_volume.operations().synchronize(0, reply); });
    return framework::posixCodeOf(answer.error);
}

void FuseVolumeHost::fsync(fuse_req_t req) { fuse_reply_err(req, synchronize()); }

void FuseVolumeHost::catchUpEntries()
{
    // An entry left behind only repeats older sizes and times; the next
    // catch-up, fsync or unmount tries again.
    if (!m_destroyed)
        awaitReply<ReplyError>([&](auto reply) { m_volume.operations().synchronize(framework::FSSyncFlags::noWait, reply); });
}

void FuseVolumeHost::statfs(fuse_req_t req)
{
    framework::FSStatFSResult statistics = m_volume.operations().volumeStatistics();
    struct statvfs result {};
    result.f_bsize = statistics.blockSize;
    result.f_frsize = statistics.blockSize;
    result.f_blocks = statistics.totalBlocks;
    result.f_bfree = statistics.freeBlocks;
    result.f_bavail = statistics.availableBlocks;
    result.f_files = statistics.totalFiles;
    result.f_ffree = statistics.freeFiles;
    result.f_favail = statistics.freeFiles;
    result.f_namemax = m_volume.pathConf() ? static_cast<unsigned long>(m_volume.pathConf()->maximumNameLength()) : 255;
    fuse_reply_statfs(req, &result);
}

} // namespace brelvaro::fusehost
