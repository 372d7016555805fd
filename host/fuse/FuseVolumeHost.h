#pragma once
// Serves one mounted volume to the kernel: every FUSE low-level request
// becomes the matching volume request, and the volume's reply becomes the
// FUSE reply. Handlers wait for the volume (it serialises its own work), so
// they may run on any number of loop threads at once. Lives from before the
// FUSE session is made until after it is destroyed; the loaded volume
// outlives it.
#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "KernelChannel.h"
#include "LoadedVolume.h"
#include "NodeTable.h"

struct FuseHostSettings {
    double entryTimeoutSeconds = 3600;
    double attributeTimeoutSeconds = 3600;
    bool writeback = false;
    unsigned maxWriteBytes = 1 << 20;
    // Otherwise the host checks who may change what (see mayChange).
    bool kernelChecksPermissions = true;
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
    void release(fuse_req_t req, fuse_ino_t node, fuse_file_info* file);
    void fsync(fuse_req_t req);
    void statfs(fuse_req_t req);

    void readdir(fuse_req_t req, fuse_ino_t node, std::size_t size, off_t offset, bool plus);

    void getxattr(fuse_req_t req, fuse_ino_t node, const char* name, std::size_t size);
    void setxattr(fuse_req_t req, fuse_ino_t node, const char* name, const char* value, std::size_t size, int flags);
    void listxattr(fuse_req_t req, fuse_ino_t node, std::size_t size);
    void removexattr(fuse_req_t req, fuse_ino_t node, const char* name);
    void access(fuse_req_t req, fuse_ino_t node, int mask);

    KernelChannel& channel() { return m_channel; }

private:
    struct Entry {
        FSItemRef item;
        fuse_entry_param parameters{};
    };
    // Every item has the volume's owner and mode 0755 (directories) or 0644
    // (files): only the owner and root may change anything, everyone may
    // read and search. Replies error and returns false for anyone else.
    bool mayChange(fuse_req_t req, int error = EACCES);
    // The item the kernel means by node; null (and ESTALE replied) when unknown.
    FSItemRef itemOr(fuse_req_t req, fuse_ino_t node);
    // The attributes of item as a kernel entry; error when they cannot be read.
    std::exception_ptr entryFor(const FSItemRef& item, Entry& entry);
    // Counts the kernel's new reference, reclaiming an item it replaces.
    void remember(const Entry& entry);
    void reclaim(const FSItemRef& item);
    // Looks name up in the directory and fills entry; returns the error.
    std::exception_ptr lookupEntry(const FSItemRef& directory, const char* name, Entry& entry, bool& exactName);
    // Replies to a lookup-like request whose volume reply named an item.
    void replyEntry(fuse_req_t req, const FSItemRef& item, std::exception_ptr error);
    void createItem(fuse_req_t req, fuse_ino_t parent, const char* name, FSItemType type, fuse_file_info* file);
    void remove(fuse_req_t req, fuse_ino_t parent, const char* name, bool directory);
    // Open modes from open(2) flags.
    static int modesOf(int flags);
    void noteOpened(fuse_ino_t node, int modes);
    // The modes still open after one handle with these modes closes.
    int noteClosed(fuse_ino_t node, int modes);
    // Closes one handle: the volume learns the modes still open, 0 at the last close.
    void closeHandle(fuse_ino_t node, int modes);

    LoadedVolume& m_volume;
    FuseHostSettings m_settings;
    NodeTable m_nodes;
    // Keeps handing an item to the kernel (a lookup, until the node table
    // counts it) apart from taking one back (a forget, until the volume has
    // reclaimed it): overlapping, a lookup could count an item the volume
    // has just dropped, and the next lookup would make a second item for
    // the same record. Taken before the volume's lock, never inside it.
    std::mutex m_handOut;
    blksize_t m_ioSize = 4096;
    uid_t m_owner = 0;

    struct OpenCount {
        unsigned readers = 0;
        unsigned writers = 0;
    };
    std::mutex m_openMutex;
    std::map<fuse_ino_t, OpenCount> m_open;
    KernelChannel m_channel;
};
