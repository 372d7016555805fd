#include "host/fuse/FuseVolumeHost.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <unistd.h>
#include <vector>

#include "host/fuse/AwaitReply.h"
#include "host/fuse/HostLog.h"
#include "host/fuse/ItemStat.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fusehost {

namespace {
constexpr std::uint64_t allAttributes = 0xFFFF;

// The items' owner and group: the configured ones, else the ones the volume reports for its root.
ItemOwnership ownershipFor(const LoadedVolume& volume, const FuseHostSettings& settings)
{
    ReplyAttributes root = awaitReply<ReplyAttributes>([&](auto reply) {
        volume.operations().getAttributes(framework::FSItemAttribute::uid | framework::FSItemAttribute::gid, volume.root(), reply);
    });
    uid_t owner = root.error ? ::getuid() : uid_t(root.attributes.uid);
    gid_t group = root.error ? ::getgid() : gid_t(root.attributes.gid);
    return ItemOwnership(settings.owner.value_or(owner), settings.group.value_or(group), settings.fileMode,
                         settings.directoryMode);
}

// The caller's supplementary groups, as the kernel knows them.
std::vector<gid_t> groupsOf(fuse_req_t req)
{
    std::vector<gid_t> groups(64);
    int count = fuse_req_getgroups(req, int(groups.size()), groups.data());
    if (count > int(groups.size())) {
        groups.resize(std::size_t(count));
        count = fuse_req_getgroups(req, int(groups.size()), groups.data());
    }
    groups.resize(count > 0 ? std::min(std::size_t(count), groups.size()) : 0);
    return groups;
}

// The user data is the host pointer that was given to fuse_session_new, so the cast must name
// exactly that type.
FuseVolumeHost& hostOf(fuse_req_t req) { return *static_cast<FuseVolumeHost*>(fuse_req_userdata(req)); }

// The boundary between libfuse and us: whatever escapes a handler before it
// replied becomes the request's error, so every request gets its one reply.
// A request that may change something runs alone, after every request
// before it that holds the lock and before every one after it, as if one
// thread served them all.
template <typename Work>
void serve(fuse_req_t req, Work&& work)
{
    FuseVolumeHost& host = hostOf(req);
    std::lock_guard<fskit::ReaderWriterLock> alone(host.requestLock());
    try {
        work(host);
    } catch (...) {
        fuse_reply_err(req, framework::posixCodeOf(std::current_exception()));
    }
}

// The same for a request that changes nothing, on the volume or in the
// host (reads, attributes, link targets, extended attributes, holes,
// statistics, access checks): these run beside each other.
template <typename Work>
void serveShared(fuse_req_t req, Work&& work)
{
    FuseVolumeHost& host = hostOf(req);
    std::shared_lock<fskit::ReaderWriterLock> beside(host.requestLock());
    try {
        work(host);
    } catch (...) {
        fuse_reply_err(req, framework::posixCodeOf(std::current_exception()));
    }
}

fuse_lowlevel_ops makeOperations()
{
    fuse_lowlevel_ops ops{};
    ops.init = [](void* host, fuse_conn_info* connection) { static_cast<FuseVolumeHost*>(host)->init(connection); };
    ops.destroy = [](void* host) { static_cast<FuseVolumeHost*>(host)->destroy(); };
    ops.lookup = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
        serve(req, [&](FuseVolumeHost& host) { host.lookup(req, parent, name); });
    };
    // A forget has no reply to carry an error; the node is gone from the table either way.
    ops.forget = [](fuse_req_t req, fuse_ino_t node, uint64_t count) {
        {
            std::lock_guard<fskit::ReaderWriterLock> alone(hostOf(req).requestLock());
            try {
                hostOf(req).forget(node, count);
            } catch (...) {
            }
        }
        fuse_reply_none(req);
    };
    ops.forget_multi = [](fuse_req_t req, size_t count, fuse_forget_data* forgets) {
        std::unique_lock<fskit::ReaderWriterLock> alone(hostOf(req).requestLock());
        for (size_t index = 0; index < count; ++index) {
            try {
                hostOf(req).forget(forgets[index].ino, forgets[index].nlookup);
            } catch (...) {
            }
        }
        alone.unlock();
        fuse_reply_none(req);
    };
    ops.getattr = [](fuse_req_t req, fuse_ino_t node, fuse_file_info*) {
        serveShared(req, [&](FuseVolumeHost& host) { host.getattr(req, node); });
    };
    ops.setattr = [](fuse_req_t req, fuse_ino_t node, struct stat* attributes, int toSet, fuse_file_info*) {
        serve(req, [&](FuseVolumeHost& host) { host.setattr(req, node, *attributes, toSet); });
    };
    ops.readlink = [](fuse_req_t req, fuse_ino_t node) {
        serveShared(req, [&](FuseVolumeHost& host) { host.readlink(req, node); });
    };
    ops.mknod = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
        serve(req, [&](FuseVolumeHost& host) { host.mknod(req, parent, name, mode); });
    };
    ops.mkdir = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
        serve(req, [&](FuseVolumeHost& host) { host.mkdir(req, parent, name); });
    };
    ops.unlink = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
        serve(req, [&](FuseVolumeHost& host) { host.unlink(req, parent, name); });
    };
    ops.rmdir = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
        serve(req, [&](FuseVolumeHost& host) { host.rmdir(req, parent, name); });
    };
    ops.symlink = [](fuse_req_t req, const char* contents, fuse_ino_t parent, const char* name) {
        serve(req, [&](FuseVolumeHost& host) { host.symlink(req, contents, parent, name); });
    };
    ops.rename = [](fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
                    unsigned flags) {
        serve(req, [&](FuseVolumeHost& host) { host.rename(req, parent, name, newParent, newName, flags); });
    };
    ops.link = [](fuse_req_t req, fuse_ino_t node, fuse_ino_t newParent, const char* newName) {
        serve(req, [&](FuseVolumeHost& host) { host.link(req, node, newParent, newName); });
    };
    ops.open = [](fuse_req_t req, fuse_ino_t node, fuse_file_info* file) {
        serve(req, [&](FuseVolumeHost& host) { host.open(req, node, file); });
    };
    ops.create = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* file) {
        serve(req, [&](FuseVolumeHost& host) { host.create(req, parent, name, file); });
    };
    ops.read = [](fuse_req_t req, fuse_ino_t node, size_t size, off_t offset, fuse_file_info*) {
        serveShared(req, [&](FuseVolumeHost& host) { host.read(req, node, size, offset); });
    };
    ops.write = [](fuse_req_t req, fuse_ino_t node, const char* data, size_t size, off_t offset, fuse_file_info*) {
        serve(req, [&](FuseVolumeHost& host) { host.write(req, node, data, size, offset); });
    };
    ops.fallocate = [](fuse_req_t req, fuse_ino_t node, int mode, off_t offset, off_t length, fuse_file_info*) {
        serve(req, [&](FuseVolumeHost& host) { host.fallocate(req, node, mode, offset, length); });
    };
    ops.lseek = [](fuse_req_t req, fuse_ino_t node, off_t offset, int whence, fuse_file_info*) {
        serveShared(req, [&](FuseVolumeHost& host) { host.lseek(req, node, offset, whence); });
    };
    // No flush: the volume writes through, so at close nothing is left to
    // push. libfuse answers ENOSYS, after which the kernel stops sending it
    // and a close costs one round trip less.
    ops.release = [](fuse_req_t req, fuse_ino_t node, fuse_file_info* file) {
        serve(req, [&](FuseVolumeHost& host) { host.release(req, node, file); });
    };
    ops.fsync = [](fuse_req_t req, fuse_ino_t, int, fuse_file_info*) {
        serve(req, [&](FuseVolumeHost& host) { host.fsync(req); });
    };
    ops.fsyncdir = ops.fsync;
    ops.readdir = [](fuse_req_t req, fuse_ino_t node, size_t size, off_t offset, fuse_file_info*) {
        serve(req, [&](FuseVolumeHost& host) { host.readdir(req, node, size, offset, false); });
    };
    ops.readdirplus = [](fuse_req_t req, fuse_ino_t node, size_t size, off_t offset, fuse_file_info*) {
        serve(req, [&](FuseVolumeHost& host) { host.readdir(req, node, size, offset, true); });
    };
    ops.statfs = [](fuse_req_t req, fuse_ino_t) { serveShared(req, [&](FuseVolumeHost& host) { host.statfs(req); }); };
    ops.getxattr = [](fuse_req_t req, fuse_ino_t node, const char* name, size_t size) {
        serveShared(req, [&](FuseVolumeHost& host) { host.getxattr(req, node, name, size); });
    };
    ops.setxattr = [](fuse_req_t req, fuse_ino_t node, const char* name, const char* value, size_t size, int flags) {
        serve(req, [&](FuseVolumeHost& host) { host.setxattr(req, node, name, value, size, flags); });
    };
    ops.listxattr = [](fuse_req_t req, fuse_ino_t node, size_t size) {
        serveShared(req, [&](FuseVolumeHost& host) { host.listxattr(req, node, size); });
    };
    ops.removexattr = [](fuse_req_t req, fuse_ino_t node, const char* name) {
        serve(req, [&](FuseVolumeHost& host) { host.removexattr(req, node, name); });
    };
    ops.access = [](fuse_req_t req, fuse_ino_t node, int mask) {
        serveShared(req, [&](FuseVolumeHost& host) { host.access(req, node, mask); });
    };
    return ops;
}
} // namespace

FuseVolumeHost::FuseVolumeHost(LoadedVolume& volume, FuseHostSettings settings)
    : m_volume(volume), m_settings(settings), m_nodes(volume.root()), m_ownership(ownershipFor(volume, settings))
{
    framework::FSStatFSResult statistics = m_volume.operations().volumeStatistics();
    if (statistics.ioSize > 0)
        m_ioSize = blksize_t(statistics.ioSize);
    // The channel answers these between requests, on whichever thread reads; they go alone, as requests that change something.
    m_channel.answerSyncfsWith([this] {
        std::lock_guard<fskit::ReaderWriterLock> alone(m_requests);
        return synchronize();
    });
    m_channel.callWhenIdle(m_settings.entriesCatchUpWhenIdleMilliseconds, [this] {
        std::lock_guard<fskit::ReaderWriterLock> alone(m_requests);
        catchUpEntries();
    });
}

int FuseVolumeHost::grantedBits(fuse_req_t req, const framework::FSItemRef& item, int mask, std::optional<bool> directory)
{
    const fuse_ctx* caller = fuse_req_ctx(req);
    std::vector<gid_t> groups;
    bool outsider = caller->uid != 0 && caller->uid != m_ownership.owner() && caller->gid != m_ownership.group();
    if (outsider && (m_ownership.groupMatters(mask, false) || m_ownership.groupMatters(mask, true)))
        groups = groupsOf(req);
    int asFile = m_ownership.granted(caller->uid, caller->gid, groups, false) & mask;
    int asDirectory = m_ownership.granted(caller->uid, caller->gid, groups, true) & mask;
    if (asFile == asDirectory)
        return asFile;
    if (!directory) {
        ReplyAttributes answer = awaitReply<ReplyAttributes>(
            [&](auto reply) { m_volume.operations().getAttributes(framework::FSItemAttribute::type, item, reply); });
        if (answer.error)
            std::rethrow_exception(answer.error);
        directory = answer.attributes.type == framework::FSItemType::directory;
    }
    return *directory ? asDirectory : asFile;
}

bool FuseVolumeHost::mayAccess(fuse_req_t req, const framework::FSItemRef& item, int mask, std::optional<bool> directory,
                               int error)
{
    if (m_settings.kernelChecksPermissions || grantedBits(req, item, mask, directory) == mask)
        return true;
    fuse_reply_err(req, error);
    return false;
}

bool FuseVolumeHost::isOwnerOrRoot(fuse_req_t req, int error)
{
    uid_t caller = fuse_req_ctx(req)->uid;
    if (m_settings.kernelChecksPermissions || caller == 0 || caller == m_ownership.owner())
        return true;
    fuse_reply_err(req, error);
    return false;
}

void FuseVolumeHost::access(fuse_req_t req, fuse_ino_t node, int mask)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    // Only asked for when the host checks the modes.
    mask &= R_OK | W_OK | X_OK;
    if (grantedBits(req, item, mask, node == NodeTable::rootNode ? std::optional<bool>(true) : std::nullopt) != mask) {
        fuse_reply_err(req, EACCES);
        return;
    }
    fuse_reply_err(req, 0);
}

// The table is built on the first call and then shared; C++ guarantees that a local static is
// initialised once, even with several threads.
const fuse_lowlevel_ops& FuseVolumeHost::operations()
{
    static const fuse_lowlevel_ops ops = makeOperations();
    return ops;
}

void FuseVolumeHost::init(fuse_conn_info* connection)
{
    // Large transfers: each write reaches the engine in one piece of up to 1 MiB.
    connection->max_write = m_settings.maxWriteBytes;
    connection->max_readahead = m_settings.maxWriteBytes;
    // Truncating opens arrive as a size change first; open itself never truncates.
    connection->want &= ~unsigned(FUSE_CAP_ATOMIC_O_TRUNC);
    // The volume fills buffers in memory; splicing from the device node would buy nothing.
    connection->want &= ~unsigned(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
    // Every write has reached the volume when write() returns; the kernel
    // gathers none (its writeback cache was measured slower, see bench/README.md).
    connection->want &= ~unsigned(FUSE_CAP_WRITEBACK_CACHE);
    // NTFS keeps times in 100 ns units.
    connection->time_gran = 100;
}

void FuseVolumeHost::destroy()
{
    m_channel.stopWatchingIdle();
    m_destroyed = true;
    m_notifier.stop();
    for (const framework::FSItemRef& item : m_nodes.takeAll())
        reclaim(item);
    m_volume.unload();
}

framework::FSItemRef FuseVolumeHost::itemOr(fuse_req_t req, fuse_ino_t node)
{
    framework::FSItemRef item = m_nodes.find(node);
    if (!item)
        fuse_reply_err(req, ESTALE);
    return item;
}

std::exception_ptr FuseVolumeHost::entryFor(const framework::FSItemRef& item, Entry& entry)
{
    ReplyAttributes answer = awaitReply<ReplyAttributes>(
        [&](auto reply) { m_volume.operations().getAttributes(allAttributes, item, reply); });
    if (answer.error)
        return answer.error;
    entry.item = item;
    entry.parameters = {};
    entry.parameters.attr = statOf(answer.attributes, m_ioSize, m_ownership);
    entry.parameters.ino = entry.parameters.attr.st_ino;
    entry.parameters.generation = answer.attributes.generation;
    entry.parameters.entry_timeout = m_settings.entryTimeoutSeconds;
    entry.parameters.attr_timeout = m_settings.attributeTimeoutSeconds;
    return nullptr;
}

void FuseVolumeHost::remember(const Entry& entry)
{
    if (framework::FSItemRef replaced = m_nodes.remember(entry.parameters.ino, entry.parameters.generation, entry.item))
        reclaim(replaced);
    keepNodeTableToItsCap();
}

void FuseVolumeHost::keepNodeTableToItsCap()
{
    if (m_nodes.size() <= m_settings.nodeTableCap)
        return;
    // Open files stay: the kernel would keep them anyway.
    std::set<fuse_ino_t> open;
    {
        std::lock_guard<std::mutex> guard(m_openMutex);
        for (const auto& [node, count] : m_open)
            open.insert(node);
    }
    std::vector<std::uint64_t> nodes
        = m_nodes.nodesToLetGo(m_settings.nodeTableCap, [&](std::uint64_t node) { return open.contains(node); });
    m_notifier.letGo(std::move(nodes));
}

// The kernel caches names as spelt, and its own lookup of a rename's new
// name decides whether it asks the volume at all: finding the very inode the
// old name has, it takes the rename for one onto itself and drops it. A
// lookup under a spelling other than the stored name (another case or
// composition) is therefore answered with an alias node of that item for
// that spelling: the kernel sees a second inode, sends the rename, and the
// volume performs it as the change of case it is. The alias reports the
// item's own inode number, and its name and attributes are never kept
// (timeouts 0), so every use of that spelling asks again and, after a rename
// or unlink of the stored name, stops naming the item.
//
// Why two inodes for one file stay true to each other: the alias's
// attributes are fetched anew for every read, so its cached pages go as soon
// as the file's time or size changed (the kernel's automatic invalidation of
// pages on a changed modification time, which libfuse asks for). A change
// through the alias makes the kernel drop the attributes and pages of the
// item's own node (changedThrough) before the reply. A directory
// alias is a second directory inode: a child directory looked up through
// both moves its one dentry between them, as the kernel does when a
// directory moved on a network file system; a rename into one's own subtree
// through an alias passes the kernel's check and is refused by the volume.
void FuseVolumeHost::rememberLookup(Entry& entry, const char* name, bool exactName)
{
    if (exactName) {
        remember(entry);
    } else {
        entry.parameters.ino
            = m_nodes.rememberAlias(entry.parameters.ino, name, entry.parameters.generation, entry.item);
        entry.parameters.attr_timeout = 0;
        keepNodeTableToItsCap();
    }
    if (!exactName)
        entry.parameters.entry_timeout = 0;
}

void FuseVolumeHost::changedThrough(fuse_ino_t node)
{
    if (NodeTable::isAlias(node))
        changedUnderOtherSpelling(m_nodes.ownNode(node));
}

void FuseVolumeHost::changedUnderOtherSpelling(fuse_ino_t ownNode)
{
    if (m_nodes.isKnown(ownNode))
        m_notifier.invalidate(ownNode);
}

double FuseVolumeHost::attributeTimeout(fuse_ino_t node) const
{
    return NodeTable::isAlias(node) ? 0 : m_settings.attributeTimeoutSeconds;
}

void FuseVolumeHost::reclaim(const framework::FSItemRef& item)
{
    awaitReply<ReplyError>([&](auto reply) { m_volume.operations().reclaimItem(item, reply); });
}

void FuseVolumeHost::forget(fuse_ino_t node, std::uint64_t count)
{
    std::lock_guard<std::mutex> takingBack(m_handOut);
    if (framework::FSItemRef item = m_nodes.forget(node, count))
        reclaim(item);
}

std::exception_ptr FuseVolumeHost::lookupEntry(const framework::FSItemRef& directory, const char* name, Entry& entry,
                                               bool& exactName)
{
    ReplyItem found = awaitReply<ReplyItem>(
        [&](auto reply) { m_volume.operations().lookupItem(framework::FSFileName(name), directory, reply); });
    if (found.error)
        return found.error;
    exactName = found.name.data() == name;
    std::exception_ptr error = entryFor(found.item, entry);
    entry.storedName = found.name.data();
    return error;
}

void FuseVolumeHost::replyEntry(fuse_req_t req, const framework::FSItemRef& item, std::exception_ptr error)
{
    Entry entry;
    if (!error)
        error = entryFor(item, entry);
    if (error) {
        fuse_reply_err(req, framework::posixCodeOf(error));
        return;
    }
    remember(entry);
    if (fuse_reply_entry(req, &entry.parameters) != 0)
        forget(entry.parameters.ino, 1);
}

} // namespace brelvaro::fusehost
