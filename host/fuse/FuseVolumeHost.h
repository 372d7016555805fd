#pragma once
// Serves one mounted volume to the kernel: every FUSE low-level request
// becomes the matching volume request, and the volume's reply becomes the
// FUSE reply. Handlers run on the session's serving threads and wait there
// for the volume's reply before they answer the kernel: requests that
// change nothing side by side, every other request alone (requestLock()). Lives from before the
// FUSE session is made until after it is destroyed; the loaded volume
// outlives it.
#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <cstdint>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string>

#include "extension/fskit/ReaderWriterLock.h"
#include "host/fuse/ItemOwnership.h"
#include "host/fuse/KernelChannel.h"
#include "host/fuse/KernelNotifier.h"
#include "host/fuse/LoadedVolume.h"
#include "host/fuse/NodeTable.h"

namespace brelvaro::fusehost {

struct FuseHostSettings {
    double entryTimeoutSeconds = 3600;
    double attributeTimeoutSeconds = 3600;
    unsigned maxWriteBytes = 1 << 20;
    // Directory entries that lag behind open files are written once the
    // kernel has sent nothing for this long, so that they are current soon
    // after the last change, whether or not anyone syncs.
    int entriesCatchUpWhenIdleMilliseconds = 100;
    // Otherwise the host checks who may do what (see mayAccess).
    bool kernelChecksPermissions = true;
    // The owner and group of every item (none: the ones the volume reports)
    // and the items' permission bits.
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
    mode_t fileMode = 0644;
    mode_t directoryMode = 0755;
    // Past this many nodes the kernel is asked to let go of the oldest ones
    // nobody uses, so that the node table, and the volume's items behind
    // it, keep to a size whatever the number of files touched (about 250
    // bytes a node).
    std::size_t nodeTableCap = 16384;
};

class FuseVolumeHost {
public:
    FuseVolumeHost(LoadedVolume& volume, FuseHostSettings settings);

    // The table to hand fuse_session_new, with this object as user data.
    static const fuse_lowlevel_ops& operations();

    void init(fuse_conn_info* connection);
    void destroy();

    void lookup(fuse_req_t req, fuse_ino_t parent, const char* name);
    void forget(fuse_ino_t node, std::uint64_t count);
    void getattr(fuse_req_t req, fuse_ino_t node);
    void setattr(fuse_req_t req, fuse_ino_t node, const struct stat& attributes, int toSet);
    void readlink(fuse_req_t req, fuse_ino_t node);
    void mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode);
    void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name);
    void unlink(fuse_req_t req, fuse_ino_t parent, const char* name);
    void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name);
    void symlink(fuse_req_t req, const char* contents, fuse_ino_t parent, const char* name);
    void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
                unsigned flags);
    void link(fuse_req_t req, fuse_ino_t node, fuse_ino_t newParent, const char* newName);

    void open(fuse_req_t req, fuse_ino_t node, fuse_file_info* file);
    void create(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_file_info* file);
    void read(fuse_req_t req, fuse_ino_t node, std::size_t size, off_t offset);
    void write(fuse_req_t req, fuse_ino_t node, const char* data, std::size_t size, off_t offset);
    void fallocate(fuse_req_t req, fuse_ino_t node, int mode, off_t offset, off_t length);
    void lseek(fuse_req_t req, fuse_ino_t node, off_t offset, int whence);
    void release(fuse_req_t req, fuse_ino_t node, fuse_file_info* file);
    void fsync(fuse_req_t req);
    // Lagging directory entries catch up and the device flushes; fsync and
    // the kernel's syncfs (through the channel) answer with its error.
    int synchronize();
    // Writes the lagging directory entries without flushing the device.
    void catchUpEntries();
    void statfs(fuse_req_t req);

    void readdir(fuse_req_t req, fuse_ino_t node, std::size_t size, off_t offset, bool plus);

    void getxattr(fuse_req_t req, fuse_ino_t node, const char* name, std::size_t size);
    void setxattr(fuse_req_t req, fuse_ino_t node, const char* name, const char* value, std::size_t size, int flags);
    void listxattr(fuse_req_t req, fuse_ino_t node, std::size_t size);
    void removexattr(fuse_req_t req, fuse_ino_t node, const char* name);
    void access(fuse_req_t req, fuse_ino_t node, int mask);

    KernelChannel& channel() { return m_channel; }
    // Held shared by the requests that change nothing, alone by every other.
    fskit::ReaderWriterLock& requestLock() { return m_requests; }
    // The session this host serves, for the notices it sends the kernel.
    void attach(fuse_session* session) { m_notifier.attach(session); }

private:
    struct Entry {
        framework::FSItemRef item;
        fuse_entry_param parameters{};
        std::string storedName;   // from a lookup: the name as the volume stores it
    };
    // Whether the caller may read, write or search (R_OK, W_OK, X_OK in
    // mask) item, by the owner, group and modes of m_ownership (by default
    // only the owner and root change anything, everyone reads and searches).
    // directory: whether item is one, when the caller knows; otherwise the
    // volume is asked, should the answer depend on it. Replies error and
    // returns false when the caller may not; true when the kernel checks.
    bool mayAccess(fuse_req_t req, const framework::FSItemRef& item, int mask, std::optional<bool> directory = std::nullopt,
                   int error = EACCES);
    // Changing modes, owners and explicit times: the owner's and root's alone.
    bool isOwnerOrRoot(fuse_req_t req, int error = EPERM);
    // The bits of mask that item grants the caller.
    int grantedBits(fuse_req_t req, const framework::FSItemRef& item, int mask, std::optional<bool> directory);
    // The item the kernel means by node; null (and ESTALE replied) when unknown.
    framework::FSItemRef itemOr(fuse_req_t req, fuse_ino_t node);
    // The attributes of item as a kernel entry; error when they cannot be read.
    std::exception_ptr entryFor(const framework::FSItemRef& item, Entry& entry);
    // Counts the kernel's new reference, reclaiming an item it replaces.
    void remember(const Entry& entry);
    // Asks the kernel to let go of the oldest nodes once the table is past its cap.
    void keepNodeTableToItsCap();
    void reclaim(const framework::FSItemRef& item);
    // Looks name up in the directory and fills entry; returns the error.
    std::exception_ptr lookupEntry(const framework::FSItemRef& directory, const char* name, Entry& entry, bool& exactName);
    // Answers a lookup under a spelling other than the stored name with an
    // alias node (see the comment in the implementation).
    void rememberLookup(Entry& entry, const char* name, bool exactName);
    // After a change through node: when that is an alias, the kernel drops
    // what it keeps of the item's own node.
    void changedThrough(fuse_ino_t node);
    // After a change under a spelling other than the stored name: the kernel
    // drops what it keeps of the item's own node.
    void changedUnderOtherSpelling(fuse_ino_t ownNode);
    double attributeTimeout(fuse_ino_t node) const;
    // Replies to a lookup-like request whose volume reply named an item.
    void replyEntry(fuse_req_t req, const framework::FSItemRef& item, std::exception_ptr error);
    void createItem(fuse_req_t req, fuse_ino_t parent, const char* name, framework::FSItemType type, fuse_file_info* file);
    void remove(fuse_req_t req, fuse_ino_t parent, const char* name, bool directory);
    // Open modes from open(2) flags.
    static int modesOf(int flags);
    // True when a write to the node was refused since it was last opened:
    // the kernel's cached pages of it are then not to be kept.
    bool noteOpened(fuse_ino_t node, int modes);
    void noteRefusedWrite(fuse_ino_t node);
    // The modes still open after one handle with these modes closes.
    int noteClosed(fuse_ino_t node, int modes);
    // Closes one handle: the volume learns the modes still open, 0 at the last close.
    void closeHandle(fuse_ino_t node, int modes);

    LoadedVolume& m_volume;
    FuseHostSettings m_settings;
    fskit::ReaderWriterLock m_requests;
    NodeTable m_nodes;
    // Keeps handing an item to the kernel (a lookup, until the node table
    // counts it) apart from taking one back (a forget, until the volume has
    // reclaimed it): overlapping, a lookup could count an item the volume
    // has just dropped, and the next lookup would make a second item for
    // the same record. Taken before the volume's lock, never inside it.
    std::mutex m_handOut;
    blksize_t m_ioSize = 4096;
    ItemOwnership m_ownership;

    struct OpenCount {
        unsigned readers = 0;
        unsigned writers = 0;
    };
    std::mutex m_openMutex;
    std::map<fuse_ino_t, OpenCount> m_open;
    std::set<fuse_ino_t> m_refusedWrites;
    KernelChannel m_channel;
    bool m_destroyed = false; // the volume is unloaded: nothing to catch up
    KernelNotifier m_notifier;
};

} // namespace brelvaro::fusehost
