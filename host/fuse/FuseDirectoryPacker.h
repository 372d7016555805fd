#pragma once
// Packs one batch of a directory listing into the buffer of a FUSE readdir
// or readdirplus reply. The offset of each entry is its cookie, so the
// kernel's next request resumes at the entry after the last one it took.
// Entries of a readdirplus reply that carry a node id make the kernel count
// a lookup; linked() lists them so the host can count along.
#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/fuse/ItemOwnership.h"
#include "platform/fskit/FSDirectoryEntryPacker.h"

namespace brelvaro::fusehost {

class FuseDirectoryPacker : public framework::FSDirectoryEntryPacker {
public:
    struct Linked {
        std::string name;
        std::uint64_t node;
        std::uint64_t generation;
    };

    // plus: a readdirplus reply, with attributes valid for the given timeouts.
    FuseDirectoryPacker(fuse_req_t req, std::size_t capacity, bool plus, double entryTimeout, double attributeTimeout,
                        blksize_t ioSize, const ItemOwnership& ownership);

    bool packEntry(const framework::FSFileName& name, framework::FSItemType type, std::uint64_t itemID, std::uint64_t nextCookie,
                   const framework::FSItemAttributes* attributes) override;
    // "." or ".." of a readdirplus listing: the kernel takes no lookup for them.
    bool packDot(const char* name, std::uint64_t node, std::uint64_t nextCookie);

    const char* data() const { return m_buffer; }
    std::size_t size() const { return m_used; }
    const std::vector<Linked>& linked() const { return m_linked; }

private:
    bool add(const char* name, const fuse_entry_param& entry, std::uint64_t nextCookie);

    fuse_req_t m_req;
    // The serving thread's buffer, grown to the largest batch it packed and
    // never filled beforehand: the kernel asks for up to 1 MiB a batch, and
    // each entry writes every byte it takes, padding included; only those are sent.
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    bool m_plus;
    double m_entryTimeout;
    double m_attributeTimeout;
    blksize_t m_ioSize;
    const ItemOwnership& m_ownership;
    std::vector<Linked> m_linked;
};

} // namespace brelvaro::fusehost
