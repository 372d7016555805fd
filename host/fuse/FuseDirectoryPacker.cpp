/*
 * Serialises directory entries into a buffer that belongs to the calling thread. packEntry and
 * packDot each fill a fuse_entry_param and hand it to add, which alone advances m_used; false
 * means the entry did not fit and the batch ends before it. Packers on one thread share that
 * buffer, so a batch must be sent before the next one is packed there.
 */
#include "host/fuse/FuseDirectoryPacker.h"

#include <memory>

#include "host/fuse/ItemStat.h"
#include "host/fuse/NodeTable.h"

namespace brelvaro::fusehost {

namespace {
// Left unfilled, so that only the pages a batch wrote take memory.
char* threadBuffer(std::size_t capacity)
{
    thread_local std::unique_ptr<char[]> buffer;
    thread_local std::size_t size = 0;
    // Growing frees the old array without copying it, so a pointer from an earlier, smaller
    // request on this thread dangles afterwards.
    if (size < capacity) {
        buffer.reset(new char[capacity]);
        size = capacity;
    }
    return buffer.get();
}
} // namespace

FuseDirectoryPacker::FuseDirectoryPacker(fuse_req_t req, std::size_t capacity, bool plus, double entryTimeout,
                                         double attributeTimeout, blksize_t ioSize, const ItemOwnership& ownership)
    : m_req(req), m_buffer(threadBuffer(capacity)), m_capacity(capacity), m_plus(plus), m_entryTimeout(entryTimeout),
      m_attributeTimeout(attributeTimeout), m_ioSize(ioSize), m_ownership(ownership)
{
}

bool FuseDirectoryPacker::packEntry(const framework::FSFileName& name, framework::FSItemType type, std::uint64_t itemID,
                                    std::uint64_t nextCookie, const framework::FSItemAttributes* attributes)
{
    // Item identifiers are file ids; the root's parent (identifier 1) is shown as the root itself.
    std::uint64_t node = NodeTable::nodeForFileID(itemID);
    fuse_entry_param entry{};
    if (m_plus && attributes) {
        entry.attr = statOf(*attributes, m_ioSize, m_ownership);
        entry.ino = node;
        entry.generation = attributes->generation;
        entry.entry_timeout = m_entryTimeout;
        entry.attr_timeout = m_attributeTimeout;
    } else {
        // Without attributes the kernel only shows the name (ino 0: no lookup is counted).
        entry.attr.st_mode = type == framework::FSItemType::directory ? S_IFDIR : type == framework::FSItemType::symlink ? S_IFLNK : S_IFREG;
    }
    // Set after both branches: statOf replaces the whole attr, and a names-only entry needs its
    // inode number too.
    entry.attr.st_ino = node;
    if (!add(name.data().c_str(), entry, nextCookie))
        return false;
    // Reached only once the entry is in the buffer; listing a refused one would count a lookup the
    // kernel never made.
    if (entry.ino != 0)
        m_linked.push_back({ name.data(), node, entry.generation });
    return true;
}

bool FuseDirectoryPacker::packDot(const char* name, std::uint64_t node, std::uint64_t nextCookie)
{
    fuse_entry_param entry{};
    entry.attr.st_ino = node;
    entry.attr.st_mode = S_IFDIR;
    return add(name, entry, nextCookie);
}

bool FuseDirectoryPacker::add(const char* name, const fuse_entry_param& entry, std::uint64_t nextCookie)
{
    char* at = m_buffer + m_used;
    std::size_t room = m_capacity - m_used;
    // libfuse returns the size an entry needs and writes nothing when that exceeds room. With 4096
    // bytes of capacity and 4080 used, room is 16: an entry needing 32 is refused and m_used stays
    // 4080, while an exact fit is taken.
    std::size_t needed = m_plus ? fuse_add_direntry_plus(m_req, at, room, name, &entry, off_t(nextCookie))
                                : fuse_add_direntry(m_req, at, room, name, &entry.attr, off_t(nextCookie));
    if (needed > room)
        return false;
    m_used += needed;
    return true;
}

} // namespace brelvaro::fusehost
